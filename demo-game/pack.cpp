// torvex-demo-pack: makes the one-file demo installer for a product.
//   torvex-demo-pack --stub S --game G --uninstaller U --product NAME --exe FILE
//                    --version V [--register-as NAME] [--fail] [--pad BYTES] --out OUT
// --pad makes a large installer (for memory and speed checks): zero bytes after the stub.
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "demo-game/payload.h"

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  bool fail = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--fail") {
      fail = true;
    } else if (a.rfind("--", 0) == 0 && i + 1 < argc) {
      opt[a.substr(2)] = argv[++i];
    } else {
      std::cerr << "torvex-demo-pack: unexpected " << a << '\n';
      return 1;
    }
  }
  for (const char* need : {"stub", "game", "uninstaller", "product", "exe", "version", "out"})
    if (!opt.count(need)) {
      std::cerr << "torvex-demo-pack: missing --" << need << '\n';
      return 1;
    }
  auto stub = demo::read_all(opt["stub"]);
  auto game = demo::read_all(opt["game"]);
  auto uninstaller = demo::read_all(opt["uninstaller"]);
  if (!stub || !game || !uninstaller) {
    std::cerr << "torvex-demo-pack: cannot read an input\n";
    return 1;
  }
  std::string out = *stub;
  if (opt.count("pad")) out.append(std::stoull(opt["pad"]), '\0');
  nlohmann::json index{{"productName", opt["product"]}, {"exe", opt["exe"]}, {"version", opt["version"]}};
  if (fail) index["fail"] = true;
  if (opt.count("register-as")) index["registerAs"] = opt["register-as"];
  index["files"]["game"] = {out.size(), game->size()};
  out += *game;
  index["files"]["uninstaller"] = {out.size(), uninstaller->size()};
  out += *uninstaller;
  std::string text = index.dump();
  out += text;
  uint64_t len = text.size();
  for (int i = 0; i < 8; ++i) out += static_cast<char>((len >> (8 * i)) & 0xFF);
  out.append(demo::kMagic, 8);
  std::ofstream file(opt["out"], std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file || ::chmod(opt["out"].c_str(), 0755) != 0) {
    std::cerr << "torvex-demo-pack: cannot write " << opt["out"] << '\n';
    return 1;
  }
  return 0;
}
