// The form's progress handlers: IdHTTPWork runs once per receive, so this file is built for
// speed like the receive loop (ui/CMakeLists.txt), the rest of the form for size.
#include "ui/UMain.h"

namespace ui {

void TFrmMain::IdHTTPWorkBegin(void*, http::TWorkMode, std::int32_t AWorkCountMax) {
  bsSkinGauge1.SetMaxValue(AWorkCountMax);
}

void TFrmMain::IdHTTPWork(void*, http::TWorkMode, std::int32_t AWorkCount) {
  if (AWorkCount < bsSkinGauge1.MaxValue()) bsSkinGauge1.SetValue(AWorkCount);
  services_.ProcessMessages();
}

void TFrmMain::IdHTTPWorkEnd(void*, http::TWorkMode) { bsSkinGauge1.SetValue(0); }

}  // namespace ui
