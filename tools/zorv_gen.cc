// zorv-gen: writes the files that describe zorv's command line, all from the one route table,
// into a folder: the completion scripts for bash (zorv.bash), zsh (_zorv) and fish
// (zorv.fish), and the manual pages zorv.1 and zorv-sandbox.1. The build runs it; it is not
// installed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "completion_model.h"
#include "completion_scripts.h"
#include "man_page.h"

namespace {

namespace fs = std::filesystem;

// Writes through a temporary name, so an interrupted build never leaves half a file that looks
// up to date.
bool WriteFile(const fs::path& path, const std::string& text) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f.flush()) {
      std::fprintf(stderr, "zorv-gen: cannot write %s\n", tmp.c_str());
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::fprintf(stderr, "zorv-gen: cannot rename %s: %s\n", tmp.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zorv-gen FOLDER\n");
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "zorv-gen: cannot create %s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  namespace tools = zorv::tools;
  const tools::CompletionModel m = tools::BuildCompletionModel();
  const bool ok = WriteFile(dir / "zorv.bash", tools::BashCompletion(m)) &&
                  WriteFile(dir / "_zorv", tools::ZshCompletion(m)) &&
                  WriteFile(dir / "zorv.fish", tools::FishCompletion(m)) &&
                  WriteFile(dir / "zorv.1", tools::ManPage()) &&
                  WriteFile(dir / "zorv-sandbox.1", tools::SandboxManPage());
  return ok ? 0 : 1;
}
