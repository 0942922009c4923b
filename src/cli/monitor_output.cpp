/*
 * Renders what the monitor heard, as JSON for programs and as text for people. One pair of
 * functions lists the universes with their sources, the other gives the channel levels of a single
 * universe. Both JSON forms build their source entries with SourceJson, so the common keys stay
 * the same; the text forms share the helpers for universe numbers, source labels and printable
 * names. Nothing is kept between calls, and universes and sources come out in the order given.
 */
#include "cli/monitor_output.h"

#include "cli/text_table.h"
#include "common/text_format.h"
#include "common/universe_text.h"
#include "net/ipv4_text.h"

namespace varnok::cli {

using monitor::Protocol;
using monitor::SourceView;
using monitor::UniverseView;
using nlohmann::json;

namespace {

// sACN's source name; an Art-Net node's short name, null until a reply
// from its address named it.
json NameJson(const SourceView& source) {
  // A source with a cid keeps an empty name as "", since that is what it has; without a cid an
  // empty name means that nothing has named the source yet, which is null.
  if (!source.cid && source.name.empty()) return nullptr;
  return source.name;
}

json SourceJson(const SourceView& source) {
  // Absent values are written as null rather than left out, so a reader finds the same keys in
  // each entry. Both arms of each choice are wrapped in json because the conditional operator
  // needs one common type.
  return {{"address", FormatIpv4(source.address.address)},
          {"cid", source.cid ? json(monitor::CidText(*source.cid)) : json(nullptr)},
          {"name", NameJson(source)},
          {"priority", source.priority ? json(*source.priority) : json(nullptr)},
          {"packets", source.packets},
          {"rate", source.rate},
          {"sequence_errors", source.sequenceErrors},
          {"malformed", source.malformed},
          {"state", monitor::SourceStateWord(source.state)}};
}

json LevelArray(const monitor::Levels& levels) {
  return json(std::vector<int>(levels.begin(), levels.end()));
}

// For the text forms only: the JSON carries the bare number for both protocols.
std::string UniverseNumberText(const UniverseView& universe) {
  return universe.protocol == Protocol::kArtNet ? UniverseText(universe.number)
                                                : std::to_string(universe.number);
}

// A name as a terminal may show it: control characters as spaces.
std::string Printable(std::string text) {
  for (char& c : text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 there, pass as
    // less than 0x20 and be blanked, breaking the character it belongs to.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

std::string RateText(double rate) { return Format("%.0f/s", rate); }

std::string SourceText(const SourceView& source) {
  std::string text = FormatIpv4(source.address.address);
  if (source.cid) text += " " + monitor::CidText(*source.cid);
  return text;
}

}  // namespace

json UniversesJson(const std::vector<UniverseView>& universes) {
  json list = json::array();
  for (const UniverseView& universe : universes) {
    json sources = json::array();
    for (const SourceView& source : universe.sources) sources.push_back(SourceJson(source));
    list.push_back({{"protocol", monitor::ProtocolWord(universe.protocol)},
                    {"universe", universe.number},
                    {"state", monitor::UniverseStateWord(universe.state)},
                    {"sources", sources}});
  }
  return {{"universes", list}};
}

// A universe's row holds its totals and is followed by one row for each of its sources, with the
// first three cells blank. Each row has all 11 cells, blank ones included, because TextTable lets
// the last cell of a shorter row run on across the columns it lacks.
std::string UniversesTable(const std::vector<UniverseView>& universes) {
  if (universes.empty()) return "no DMX heard\n";
  std::vector<std::vector<std::string>> rows = {{"PROTOCOL", "UNIVERSE", "STATE", "SOURCE", "NAME",
                                                 "PRIORITY", "PACKETS", "RATE", "SEQ-ERR",
                                                 "MALFORMED", "SOURCE-STATE"}};
  for (const UniverseView& universe : universes) {
    rows.push_back(
        {monitor::ProtocolWord(universe.protocol), UniverseNumberText(universe),
         monitor::UniverseStateWord(universe.state),
         Format("%zu source%s", universe.sources.size(), universe.sources.size() == 1 ? "" : "s"),
         "", "", std::to_string(universe.packets), RateText(universe.rate),
         std::to_string(universe.sequenceErrors), std::to_string(universe.malformed), ""});
    for (const SourceView& source : universe.sources) {
      rows.push_back({"", "", "", SourceText(source),
                      source.name.empty() ? "-" : Printable(source.name),
                      source.priority ? std::to_string(*source.priority) : "-",
                      std::to_string(source.packets), RateText(source.rate),
                      std::to_string(source.sequenceErrors), std::to_string(source.malformed),
                      std::string(monitor::SourceStateWord(source.state)) +
                          (source.preview ? " (preview)" : "")});
    }
  }
  return TextTable(rows);
}

json LevelsJson(const UniverseView& universe, const monitor::MergedLevels& merged, bool perSource) {
  json sources = json::array();
  for (const SourceView& source : universe.sources) {
    json entry = SourceJson(source);
    // Added only on request, as it puts a whole universe of numbers into each source entry.
    if (perSource) entry["levels"] = LevelArray(source.levels);
    sources.push_back(entry);
  }
  return {{"protocol", monitor::ProtocolWord(universe.protocol)},
          {"universe", universe.number},
          {"levels", LevelArray(merged.levels)},
          {"winner", json(std::vector<int>(merged.winner.begin(), merged.winner.end()))},
          {"sources", sources}};
}

namespace {

// 32 rows of 16 levels, each row led by its first channel.
std::string LevelGrid(const monitor::Levels& levels) {
  std::string text;
  for (std::size_t row = 0; row < 512; row += 16) {
    // Channels count from 1 and the array from 0: the second row starts at index 16 and is
    // labelled 17, the last at 496 and is labelled 497. Three places hold every label, so the rows
    // line up.
    text += Format("%3zu:", row + 1);
    for (std::size_t c = row; c < row + 16; ++c) text += Format(" %3u", unsigned{levels[c]});
    text += '\n';
  }
  return text;
}

}  // namespace

std::string LevelsText(const UniverseView& universe, const monitor::MergedLevels& merged,
                       bool perSource) {
  std::string text =
      Format("%s universe %s, %s, merged:\n", monitor::ProtocolWord(universe.protocol),
             UniverseNumberText(universe).c_str(), monitor::UniverseStateWord(universe.state));
  text += LevelGrid(merged.levels);
  if (!perSource) return text;
  for (std::size_t s = 0; s < universe.sources.size(); ++s) {
    const SourceView& source = universe.sources[s];
    // The number is the source's index in the view, counted from 0. The strings behind the c_str()
    // calls are temporaries that live to the end of this statement; keeping such a pointer in a
    // variable for later use would leave it dangling.
    text +=
        Format("\nsource %zu: %s %s%s, %s:\n", s, SourceText(source).c_str(),
               Printable(source.name).c_str(),
               source.priority ? Format(" priority %u", unsigned{*source.priority}).c_str() : "",
               monitor::SourceStateWord(source.state));
    text += LevelGrid(source.levels);
  }
  return text;
}

}  // namespace varnok::cli
