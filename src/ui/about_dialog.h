// The about box (dialog 100): icon, version text and an OK button.
#pragma once

#include <QDialog>

#include "common/version.h"

namespace varnok {

inline constexpr const char* kAboutCaption = "Informazioni su Pellion Zoridu";
inline constexpr const char* kAboutText = "Pellion Zoridu Version " VARNOK_VERSION;

class AboutDialog final : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace varnok
