// The include check: holds the #include lines of src/ to the layers that
// docs/architecture.md draws, so that the layering stays true.
//
//   check_layers SOURCE_DIR [GENERATED_HEADER...]
//
// The table under the heading "## Layers" of docs/architecture.md lists the
// layers from the top down; its second column names the folders of src/
// each holds, so that a file's path tells its layer. A file may include the
// files of its own layer and of the layers under it, never one above; no
// two modules (a .h with its .cc) and no two folders may include each
// other, directly or through others (an include in angle brackets of a file
// of src/ counts as well); and every quoted include names a file of src/
// or one of the headers the build generates, which CMakeLists.txt
// passes as GENERATED_HEADER, named as they are included (such as
// system/command_line_macro.h: the folder is its layer). Fails (status 1)
// naming every entry of the table that is no folder, every include that
// goes up or names no known file, every circle, and every file no layer
// holds.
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

// The folder of a path under src/; empty for a file directly in src/.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The layer that holds a folder; -1 when none does.
int LayerOf(const std::string& folder, const std::vector<Layer>& layers) {
  for (size_t i = 0; i < layers.size(); ++i) {
    for (const std::string& h : layers[i].holds) {
      if (h == folder) return static_cast<int>(i);
    }
  }
  return -1;
}

std::string ModuleOf(const std::string& file) { return file.substr(0, file.rfind('.')); }

// Depth-first search for a circle; on finding one, path holds it.
bool FindCircle(const std::string& node, const std::map<std::string, std::set<std::string>>& edges,
                std::map<std::string, int>& state, std::vector<std::string>& path) {
  state[node] = 1;  // on the current path
  path.push_back(node);
  const auto it = edges.find(node);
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
  state[node] = 2;  // done, no circle through it
  return false;
}

// Prints each circle of the graph once, as "circle of WHAT: a -> b -> a";
// returns how many it found.
int ReportCircles(const char* what, const std::map<std::string, std::set<std::string>>& edges) {
  int found = 0;
  std::map<std::string, int> state;
  for (const auto& [node, targets] : edges) {
    std::vector<std::string> path;
    if (state[node] == 0 && FindCircle(node, edges, state, path)) {
      std::string shown;
      for (const std::string& n : path) shown += (shown.empty() ? "" : " -> ") + n;
      std::printf("circle of %s: %s\n", what, shown.c_str());
      ++found;
      // Everything on the search's path is marked done, so each circle
      // shows once.
      for (auto& [n, s] : state) {
        if (s == 1) s = 2;
      }
    }
  }
  return found;
}

// The includes of a file that name files of src/, as written: every quoted
// one, and one in angle brackets when src/ holds the file it names (the
// build's include path would find it there as well), so that brackets
// cannot carry an include past the check.
std::vector<std::string> IncludesOf(const fs::path& file, const fs::path& src) {
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t hash = line.find_first_not_of(" \t");
    if (hash == std::string::npos || line.compare(hash, 8, "#include") != 0) continue;
    const size_t open = line.find_first_of("\"<", hash);
    if (open == std::string::npos) continue;
    const size_t close = line.find(line[open] == '<' ? '>' : '"', open + 1);
    if (close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    if (line[open] == '"' || fs::is_regular_file(src / name)) found.push_back(name);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: check_layers SOURCE_DIR [GENERATED_HEADER...]\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path src = root / "src";
  const std::set<std::string> generated(argv + 2, argv + argc);
  std::vector<Layer> layers;
  if (!ReadLayers(root / "docs" / "architecture.md", layers)) return 1;

  int faults = 0;
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    for (const std::string& h : layer->holds) {
      if (h.find('/') != std::string::npos || !fs::is_directory(src / h)) {
        std::printf("layer \"%s\" holds \"%s\": no folder of src/\n", layer->name.c_str(), h.c_str());
        ++faults;
      }
    }
  }

  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cc")) {
      files.push_back(fs::relative(entry.path(), src).generic_string());
    }
  }
  std::sort(files.begin(), files.end());

  std::map<std::string, std::set<std::string>> module_edges;
  std::map<std::string, std::set<std::string>> folder_edges;
  for (const std::string& file : files) {
    const std::string module = ModuleOf(file);
    const std::string folder = FolderOf(file);
    const int layer = LayerOf(folder, layers);
    if (layer < 0) {
      std::printf("%s: no layer of docs/architecture.md holds it\n", file.c_str());
      ++faults;
      continue;
    }
    for (const std::string& included : IncludesOf(src / file, src)) {
      if (!fs::is_regular_file(src / included) && generated.count(included) == 0) {
        std::printf("%s includes \"%s\": no file of src/ nor a header the build generates\n", file.c_str(),
                    included.c_str());
        ++faults;
        continue;
      }
      const std::string target = ModuleOf(included);
      const std::string target_folder = FolderOf(included);
      if (target != module) module_edges[module].insert(target);
      if (target_folder != folder) folder_edges[folder].insert(target_folder);
      const int target_layer = LayerOf(target_folder, layers);
      if (target_layer < 0) {
        // A file of src/ is named by itself as well; a generated header
        // only here.
        std::printf("%s includes %s: no layer of docs/architecture.md holds it\n", file.c_str(),
                    included.c_str());
        ++faults;
      } else if (target_layer > layer) {
        std::printf("%s includes %s: layer \"%s\" reaches up into \"%s\"\n", file.c_str(), included.c_str(),
                    layers[layer].name.c_str(), layers[target_layer].name.c_str());
        ++faults;
      }
    }
  }

  faults += ReportCircles("includes", module_edges);
  faults += ReportCircles("folders", folder_edges);
  if (faults == 0)
    std::printf("%zu files in %zu layers, every include goes down\n", files.size(), layers.size());
  return faults == 0 ? 0 : 1;
}
