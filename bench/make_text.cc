// Writes the benchmark's text file: the same bytes on every machine.
//
//   kuv_make_text FILE [LINES]
//
// LINES lines (2000000 by default, about 100 MB) of lower-case words from a
// fixed vocabulary, drawn by a generator with a fixed seed. About one line
// in ten holds the word "needle"; the word "quartzipan" never occurs. The
// vocabulary is built so that neither word is part of another word.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// xorshift64*: small, fast, and the same everywhere.
struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
  }
  // A value in 0..n-1.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) % n); }
};

constexpr uint64_t kSeed = 0x6B75762062656E63ULL;
constexpr int kVocabulary = 4096;
constexpr long kDefaultLines = 2000000;

std::vector<std::string> MakeVocabulary(Random& random) {
  static const char* const kSyllables[] = {
      "ba", "be", "bo", "ca", "co", "da", "de", "di", "do", "fa", "fe", "ga", "go", "ha", "he",
      "hi", "ka", "ke", "la", "le", "li", "lo", "lu", "ma", "me", "mi", "mo", "na", "ne", "ni",
      "no", "pa", "pe", "po", "ra", "re", "ri", "ro", "ru", "sa", "se", "si", "so", "ta", "te",
      "ti", "to", "tu", "va", "ve", "vi", "wa", "we", "ya", "yo", "za", "zo", "s",  "t",  "r",
      "n",  "l",  "st", "nd", "th", "ck", "ng", "er", "an", "in", "on", "en", "or", "ar", "e"};
  constexpr uint32_t kCount = sizeof kSyllables / sizeof kSyllables[0];
  std::vector<std::string> words;
  words.reserve(kVocabulary);
  while (words.size() < kVocabulary) {
    std::string w;
    const uint32_t parts = 1 + random.Below(4);
    for (uint32_t i = 0; i < parts; ++i) w += kSyllables[random.Below(kCount)];
    if (w.find("needle") != std::string::npos || w.find("quartzipan") != std::string::npos) continue;
    words.push_back(w);
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE [LINES]\n", argv[0]);
    return 2;
  }
  const long lines = argc == 3 ? std::strtol(argv[2], nullptr, 10) : kDefaultLines;
  if (lines <= 0) {
    std::fprintf(stderr, "%s: LINES must be positive\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  Random random{kSeed};
  const std::vector<std::string> words = MakeVocabulary(random);
  std::string line;
  long needles = 0;
  for (long n = 0; n < lines; ++n) {
    line.clear();
    const uint32_t count = 4 + random.Below(10);  // 4..13 words
    const uint32_t needle_at = random.Below(10) == 0 ? random.Below(count) : count;
    for (uint32_t i = 0; i < count; ++i) {
      if (i > 0) line += ' ';
      if (i == needle_at) {
        line += "needle";
        ++needles;
      } else {
        line += words[random.Below(kVocabulary)];
      }
    }
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
      std::perror(argv[1]);
      return 1;
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%ld lines, %ld needles\n", lines, needles);
  return 0;
}
