#include "error/report.hpp"


namespace kestavo {
namespace {

#define KS_RED "\x1b[31m"
#define KS_CYAN "\x1b[36m"
#define KS_RESET "\x1b[0m"

// Two columns of the 200-column report are kept free.
constexpr std::size_t kFillWidth = 198;

constexpr LeadIn kMessageFirst{"  " KS_RED "\u00d7" KS_RESET " ", 4};
constexpr LeadIn kMessageLater{"  " KS_RED "\u2502" KS_RESET " ", 4};
constexpr LeadIn kHelpFirst{KS_CYAN "  help: " KS_RESET, 8};
constexpr LeadIn kHelpLater{"        ", 8};

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Byte length of the code point at s[i]. Malformed bytes count as one code
// point each, so a break never falls inside a well-formed sequence.
std::size_t code_point_length(std::string_view s, std::size_t i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  std::size_t want = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
  std::size_t n = 1;
  while (n < want && i + n < s.size() && is_continuation(static_cast<unsigned char>(s[i + n]))) ++n;
  return n;
}

// Byte length of an escape sequence (ESC '[', parameter and intermediate
// bytes, one final byte) at s[i], or 0 when none starts there. One cut short
// by the end of the text runs to that end.
std::size_t escape_length(std::string_view s, std::size_t i) {
  if (s[i] != '\x1b' || i + 1 >= s.size() || s[i + 1] != '[') return 0;
  std::size_t n = 2;
  while (i + n < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + n]);
    if (b >= 0x20 && b <= 0x3F) {
      ++n;
    } else {
      if (b >= 0x40 && b <= 0x7E) ++n;
      break;
    }
  }
  return n;
}

// The unbreakable unit at s[i]: an escape sequence, which takes no column,
// or one code point, which takes one.
struct Unit {
  std::size_t bytes;
  std::size_t cols;
};

Unit unit_at(std::string_view s, std::size_t i) {
  if (const std::size_t n = escape_length(s, i); n != 0) return Unit{n, 0};
  return Unit{code_point_length(s, i), 1};
}

std::size_t columns(std::string_view s) {
  std::size_t cols = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Unit u = unit_at(s, i);
    cols += u.cols;
    i += u.bytes;
  }
  return cols;
}

class Filler {
 public:
  Filler(std::string& out, std::size_t width, LeadIn first, LeadIn later)
      : out_(out), width_(width), first_(first), later_(later) {}

  void line(std::string_view text) {
    if (columns(text) <= room()) {
      emit(text);
      return;
    }
    std::size_t seg_start = 0, seg_end = 0, seg_cols = 0;
    bool seg_has_word = false;
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t gap_start = i;
      while (i < text.size() && text[i] == ' ') ++i;
      if (i == text.size()) break;  // trailing spaces of a wrapped line go
      std::size_t gap_cols = i - gap_start;
      std::size_t word_start = i, word_cols = 0;
      while (i < text.size() && text[i] != ' ') {
        const Unit u = unit_at(text, i);
        i += u.bytes;
        word_cols += u.cols;
      }
      if (seg_has_word) {
        if (seg_cols + gap_cols + word_cols <= room()) {
          seg_end = i;
          seg_cols += gap_cols + word_cols;
          continue;
        }
        emit(text.substr(seg_start, seg_end - seg_start));
        gap_start = word_start;  // the spaces at a break are dropped
        gap_cols = 0;
      }
      // An empty line: only the first keeps its leading spaces.
      seg_start = gap_start;
      seg_cols = gap_cols + word_cols;
      seg_has_word = true;
      // Too long for any line: cut off full lines, keep the rest open.
      while (seg_cols > room()) {
        // Escape sequences right after the last column stay on this line.
        std::size_t cut = seg_start;
        for (std::size_t n = room(); cut < i;) {
          const Unit u = unit_at(text, cut);
          if (u.cols > n) break;
          n -= u.cols;
          cut += u.bytes;
        }
        emit(text.substr(seg_start, cut - seg_start));
        seg_cols -= columns(text.substr(seg_start, cut - seg_start));
        seg_start = cut;
      }
      seg_end = i;
    }
    emit(text.substr(seg_start, seg_end - seg_start));
  }

 private:
  const LeadIn& lead() const { return lines_ == 0 ? first_ : later_; }

  // At least one column, so that every output line makes progress.
  std::size_t room() const {
    std::size_t lead_cols = lead().columns;
    return width_ > lead_cols ? width_ - lead_cols : 1;
  }

  void emit(std::string_view text) {
    out_ += lead().text;
    out_ += text;
    out_ += '\n';
    ++lines_;
  }

  std::string& out_;
  std::size_t width_;
  LeadIn first_, later_;
  std::size_t lines_ = 0;
};

std::string render_report(const KestavoError& error) {
  std::string out;
  out += KS_RED;
  out += error.code();
  out += KS_RESET "\n\n";
  fill_text(out, error.message(), kFillWidth, kMessageFirst, kMessageLater);
  fill_text(out, error.help(), kFillWidth, kHelpFirst, kHelpLater);
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point s[i .. i+len); anything malformed (cut short, overlong)
// decodes to U+FFFD, which is not white space.
char32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (len == 1) return b < 0x80 ? b : 0xFFFD;
  std::size_t want = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (len != want) return 0xFFFD;
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c < kMin[len] ? 0xFFFD : c;
}

void trim_trailing_white_space(std::string& s) {
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && is_continuation(static_cast<unsigned char>(s[start]))) --start;
    std::size_t len = code_point_length(s, start);
    if (start + len != s.size()) {
      len = 1;  // a stray byte at the end
      start = s.size() - 1;
    }
    if (!is_white_space(decode(s, start, len))) return;
    s.resize(start);
  }
}

bool is_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = code_point_length(s, i);
    if (!is_white_space(decode(s, i, len))) return false;
    i += len;
  }
  return true;
}

}  // namespace

void fill_text(std::string& out, std::string_view text, std::size_t width, LeadIn first, LeadIn later) {
  Filler filler(out, width, first, later);
  for (;;) {
    std::size_t lf = text.find('\n');
    filler.line(text.substr(0, lf));
    if (lf == std::string_view::npos) return;
    text.remove_prefix(lf + 1);
  }
}

std::string fallback_text(const KestavoError& error) {
  std::string out = error.message();
  out += "\n  code: ";
  out += error.code();
  out += "\n  help: ";
  out += error.help();
  return out;
}

PendingException into_python_exception(KestavoError&& error) {
  KestavoError owned = std::move(error);
  PendingException result{python_exception_class(owned.kind()), render_report(owned)};
  trim_trailing_white_space(result.text);
  if (is_blank(result.text)) result.text = fallback_text(owned);
  return result;
}

}  // namespace kestavo
