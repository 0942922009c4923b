// What a parser gives back: the value it read, or why it refused the
// datagram. Callers use it as they would a std::optional; the reason is
// there for whoever wants to say why a datagram was ignored.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace varnok {

struct Rejection {
  enum class Kind {
    kTooShort,           // `got` bytes arrived, `expected` were needed
    kNotArtNet,          // the first eight bytes are not "Art-Net\0"
    kWrongOpCode,        // an Art-Net OpCode `got` where `expected` was wanted
    kWrongJobCode,       // a job code `got` where `expected` was wanted
    kWrongSubCommand,    // a sub-command `got` that the format does not have
    kWrongStartCode,     // an RDM START Code `got` where `expected` was wanted
    kWrongSubStartCode,  // an RDM sub-start code `got` where `expected` was wanted
    kLengthMismatch,     // a length field `got` that does not fit the datagram
    kBadChecksum,
    kNotAcn,       // no ACN packet identifier, or preamble/post-amble sizes `got`
    kWrongVector,  // a layer's vector `got` where `expected` was wanted
    kBadFlags,     // a PDU's flags nibble `got`, not 0x7
    kOutOfRange,   // a field's value `got` past its largest, `expected`
    kWrongField,   // a fixed field holds `got` where it must hold `expected`
  };
  Kind kind = Kind::kTooShort;
  std::size_t got = 0;
  std::size_t expected = 0;

  // For people: "120 < 187 bytes", "OpCode 0x2000, not 0x2100", ...
  std::string Describe() const;
};

inline Rejection TooShort(std::size_t got, std::size_t needed) {
  return {Rejection::Kind::kTooShort, got, needed};
}
inline Rejection WrongOpCode(std::size_t got, std::size_t wanted) {
  return {Rejection::Kind::kWrongOpCode, got, wanted};
}
inline Rejection WrongJobCode(std::size_t got, std::size_t wanted) {
  return {Rejection::Kind::kWrongJobCode, got, wanted};
}

template <typename T>
class Parsed {
 public:
  Parsed(const T& value) : value_(value) {}        // NOLINT(google-explicit-constructor)
  Parsed(T&& value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Parsed(const Rejection& why) : why_(why) {}      // NOLINT(google-explicit-constructor)

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const T& value() const& { return value_.value(); }
  T& value() & { return value_.value(); }
  const T& operator*() const& { return *value_; }
  T& operator*() & { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }
  template <typename U>
  T value_or(U&& fallback) const {
    return value_.value_or(std::forward<U>(fallback));
  }
  // Why the datagram was refused; meaningful only without a value.
  const Rejection& rejection() const { return why_; }

  // NOLINTNEXTLINE(google-explicit-constructor): as std::optional for callers
  operator std::optional<T>() const { return value_; }

  friend bool operator==(const Parsed& parsed, std::nullopt_t) { return !parsed.has_value(); }
  friend bool operator==(const Parsed& parsed,
                         const T& value) requires std::equality_comparable<T> {
    return parsed.has_value() && *parsed.value_ == value;
  }

 private:
  std::optional<T> value_;
  Rejection why_;
};

}  // namespace varnok
