// The include check: holds the #include lines of src/ to the layers that
// docs/architecture.md draws, so that the layering stays true.
//
//   check_layers SOURCE_DIR
//
// The table under the heading "## Layers" of docs/architecture.md lists the
// layers from the top down; its second column names what each holds: a
// folder of src/ (every file in it not named elsewhere) or one module, a
// path without its extension (program/dispatch is dispatch.h and
// dispatch.cc). A file may include the files of its own layer and of the
// layers under it, never one above; and no two modules may include each
// other, directly or through others. Fails (status 1) naming every include
// that goes up, every circle, and every file no layer holds.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
  std::string name;
  std::vector<std::string> holds;  // folders and modules
};

bool ReadLayers(const fs::path& architecture, std::vector<Layer>& layers) {
  std::ifstream in(architecture);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", architecture.c_str());
    return false;
  }
  std::string line;
  bool in_section = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      if (in_section) break;
      in_section = line == "## Layers";
      continue;
    }
    if (!in_section || line.rfind("| ", 0) != 0) continue;
    // | name | `a` `b/c` |
    const size_t second = line.find('|', 1);
    if (second == std::string::npos) continue;
    std::string name = line.substr(1, second - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    const std::string rest = line.substr(second + 1);
    Layer layer{name, {}};
    for (size_t open = rest.find('`'); open != std::string::npos; open = rest.find('`', open)) {
      const size_t close = rest.find('`', open + 1);
      if (close == std::string::npos) break;
      layer.holds.push_back(rest.substr(open + 1, close - open - 1));
      open = close + 1;
    }
    if (!layer.holds.empty()) layers.push_back(layer);
  }
  if (layers.empty()) {
    std::fprintf(stderr, "%s: no table of layers under \"## Layers\"\n", architecture.c_str());
    return false;
  }
  std::reverse(layers.begin(), layers.end());  // index 0 is the bottom
  return true;
}

// The layer that holds a module: the one naming the module itself, else
// the one naming its folder; -1 when none does.
int LayerOf(const std::string& module, const std::vector<Layer>& layers) {
  for (size_t i = 0; i < layers.size(); ++i) {
    for (const std::string& h : layers[i].holds) {
      if (h == module) return static_cast<int>(i);
    }
  }
  const std::string folder = module.substr(0, module.find('/'));
  if (folder == module) return -1;
  for (size_t i = 0; i < layers.size(); ++i) {
    for (const std::string& h : layers[i].holds) {
      if (h == folder) return static_cast<int>(i);
    }
  }
  return -1;
}

std::string ModuleOf(const std::string& file) {
  return file.substr(0, file.rfind('.'));
}

// The quoted includes of a file that name files of src/ (generated
// headers live elsewhere and include nothing of the editor).
std::vector<std::string> IncludesOf(const fs::path& src, const fs::path& file) {
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t hash = line.find_first_not_of(" \t");
    if (hash == std::string::npos || line.compare(hash, 8, "#include") != 0) continue;
    const size_t open = line.find('"', hash);
    if (open == std::string::npos) continue;
    const size_t close = line.find('"', open + 1);
    if (close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    if (fs::exists(src / name)) found.push_back(name);
  }
  return found;
}

// Depth-first search for a circle; on finding one, path holds it.
bool FindCircle(const std::string& module, const std::map<std::string, std::set<std::string>>& edges,
                std::map<std::string, int>& state, std::vector<std::string>& path) {
  state[module] = 1;  // on the current path
  path.push_back(module);
  const auto it = edges.find(module);
  if (it != edges.end()) {
    for (const std::string& next : it->second) {
      if (state[next] == 1) {
        path.erase(path.begin(), std::find(path.begin(), path.end(), next));
        path.push_back(next);
        return true;
      }
      if (state[next] == 0 && FindCircle(next, edges, state, path)) return true;
    }
  }
  path.pop_back();
  state[module] = 2;  // done, no circle through it
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: check_layers SOURCE_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path src = root / "src";
  std::vector<Layer> layers;
  if (!ReadLayers(root / "docs" / "architecture.md", layers)) return 1;

  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cc")) {
      files.push_back(fs::relative(entry.path(), src).generic_string());
    }
  }
  std::sort(files.begin(), files.end());

  int faults = 0;
  std::map<std::string, std::set<std::string>> edges;
  for (const std::string& file : files) {
    const std::string module = ModuleOf(file);
    const int layer = LayerOf(module, layers);
    if (layer < 0) {
      std::printf("%s: no layer of docs/architecture.md holds it\n", file.c_str());
      ++faults;
      continue;
    }
    for (const std::string& included : IncludesOf(src, src / file)) {
      const std::string target = ModuleOf(included);
      if (target == module) continue;
      edges[module].insert(target);
      const int target_layer = LayerOf(target, layers);
      if (target_layer > layer) {
        std::printf("%s includes %s: layer \"%s\" reaches up into \"%s\"\n", file.c_str(),
                    included.c_str(), layers[layer].name.c_str(),
                    target_layer < 0 ? "(none)" : layers[target_layer].name.c_str());
        ++faults;
      }
    }
  }

  std::map<std::string, int> state;
  for (const auto& [module, targets] : edges) {
    std::vector<std::string> path;
    if (state[module] == 0 && FindCircle(module, edges, state, path)) {
      std::string shown;
      for (const std::string& m : path) shown += (shown.empty() ? "" : " -> ") + m;
      std::printf("circle of includes: %s\n", shown.c_str());
      ++faults;
      // Everything on the search's path is marked done, so each circle
      // shows once.
      for (auto& [m, s] : state) {
        if (s == 1) s = 2;
      }
    }
  }
  if (faults == 0) std::printf("%zu files in %zu layers, every include goes down\n", files.size(), layers.size());
  return faults == 0 ? 0 : 1;
}
