// One transfer the way the program makes it, for bench/perf/run.sh to time as a whole process.
//   download_bench get URL FILE      TFrmMain::DownloadFile only
//   download_bench action DIR HOST TOKEN SHA256
//                                    installer action 1 into DIR with these settings (as a
//                                    stamped exe carries them): download, digest check, and a
//                                    stand-in for opening the file
//   download_bench action-no-pump DIR HOST TOKEN SHA256
//                                    the same without the pump after each notification, to
//                                    price the pump
// Exit code 0 only when the transfer (and, for action, the digest) succeeded.
#include <cstdio>
#include <cstring>
#include <string>

#include "http/limits.h"
#include "platform/path.h"
#include "ui/UMain.h"

namespace {

int Get(const std::string& url, const std::string& path) {
  ui::TFrmMain form;
  return form.DownloadFile(url, path, http::kMaxBodyBytes) ? 0 : 1;
}

int Action(std::string dir, const ui::SupportSettings& settings, bool pump) {
  if (!dir.empty() && platform::kPathSeparators.find(dir.back()) == std::string_view::npos)
    dir += platform::kPathSeparators.front();
  bool opened = false;
  ui::TFrmMain::Services services = ui::TFrmMain::PlatformServices();
  services.ProgramPath = [dir] { return dir + "download_bench"; };
  services.ShellOpen = [&opened](void*, const std::string&) { opened = true; };
  if (!pump) services.ProcessMessages = [] {};
  services.Settings = [settings] { return settings; };
  ui::TFrmMain form(services);
  form.bsSkinSpeedButton2Click(nullptr);
  if (!opened)
    std::fprintf(stderr, "download_bench: the action failed: GET %s into %s\n", form.DownloadUrl.c_str(),
                 form.TargetPath.c_str());
  return opened ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "get") == 0) return Get(argv[2], argv[3]);
  const bool action = argc == 6 && std::strcmp(argv[1], "action") == 0;
  const bool no_pump = argc == 6 && std::strcmp(argv[1], "action-no-pump") == 0;
  // A benchmark's file may be of any size: the bound is the largest there is.
  const std::string size = std::to_string(http::kMaxBodyBytes);
  if (action || no_pump) return Action(argv[2], {argv[3], {argv[4], argv[5], size}, {}}, action);
  std::fprintf(stderr, "usage: download_bench get URL FILE | action[-no-pump] DIR HOST TOKEN SHA256\n");
  return 2;
}
