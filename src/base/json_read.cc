#include "base/json_read.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// Written by hand rather than with the library's parser because it reads a large reply in half
// the instructions (docs/PERFORMANCE.md); it earns that place by being checked against the
// library's parser on 20,000 mutated replies (json_read_test.cc) and by the `render` fuzz target.
// It never recurses, so any input is safe to give it.

namespace zorv {

namespace {

using nlohmann::json;

// What the document takes in memory, as the library lays it out with glibc's malloc: a value
// is 16 bytes where it sits; an object is a map (a 64-byte block) of 96-byte nodes, one per
// member; an array a 32-byte block besides its values; a string a 48-byte block, and past 15
// characters a buffer of its own.
constexpr size_t kValueBytes = 16;
constexpr size_t kObjectBytes = 64;
constexpr size_t kMemberBytes = 96;
constexpr size_t kArrayBytes = 32;
constexpr size_t kStringBytes = 48;

size_t BufferBytes(size_t length) { return length > 15 ? (length + 1 + 8 + 15) & ~size_t{15} : 0; }

class Reader {
 public:
  Reader(std::string_view text, size_t maxDepth, size_t maxBytes)
      : p_(text.data()),
        end_(text.data() + text.size()),
        maxDepth_(maxDepth),
        maxBytes_(maxBytes) {}

  bool Read(json& out);
  bool TooLarge() const { return used_ > maxBytes_; }

 private:
  // An array or object being filled. An array's elements gather in `items`, a buffer reused
  // from array to array, and move into an array of exactly their number when it closes, so a
  // long array is not copied each time it outgrows its room. `key` is the member name waiting
  // for its value.
  struct Frame {
    bool isArray;
    std::vector<json> items;
    json object;
    std::string key;
  };

  void Open(bool isArray) {
    used_ += isArray ? kArrayBytes : kObjectBytes;
    Frame f{isArray, {}, isArray ? json() : json::object(), {}};
    if (isArray && !spare_.empty()) {
      f.items = std::move(spare_.back());
      spare_.pop_back();
    }
    stack_.push_back(std::move(f));
  }
  // Pops the innermost container and places it in the one around it.
  void Close() {
    Frame& f = stack_.back();
    json done;
    if (f.isArray) {
      done = json::array_t(std::make_move_iterator(f.items.begin()),
                           std::make_move_iterator(f.items.end()));
      f.items.clear();
      spare_.push_back(std::move(f.items));
    } else {
      done = std::move(f.object);
    }
    stack_.pop_back();
    Place(std::move(done));
  }

  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool Literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }
  bool String(std::string& out);
  bool Escape(std::string& out);
  bool Number(json& out);
  bool Scalar(json& out);
  void Place(json&& v);

  const char* p_;
  const char* end_;
  const size_t maxDepth_;
  const size_t maxBytes_;
  size_t used_ = kValueBytes;
  std::vector<Frame> stack_;
  std::vector<std::vector<json>> spare_;
  json root_;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at `p` (lead byte at least 0x80), or 0.
size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // no overlong forms
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return n;
}

bool Reader::Escape(std::string& out) {
  // p_ is just past the backslash.
  if (p_ == end_) return false;
  const char c = *p_++;
  switch (c) {
    case '"':
      out += '"';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '/':
      out += '/';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  auto hex4 = [this](uint32_t& v) {
    if (end_ - p_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = HexDigit(*p_++);
      if (d < 0) return false;
      v = v << 4 | static_cast<uint32_t>(d);
    }
    return true;
  };
  uint32_t cp = 0;
  if (!hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate on its own
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    uint32_t low = 0;
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
    p_ += 2;
    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  AppendUtf8(out, cp);
  return true;
}

// Whether any byte of `w` is a quote, a backslash, a control byte or not ASCII. A match may
// also flag a byte after it, never one before, so the caller only has to stop and look.
bool Special(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  auto zeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const uint64_t quote = zeroByte(w ^ (kOnes * '"'));
  const uint64_t backslash = zeroByte(w ^ (kOnes * '\\'));
  const uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;
  return ((quote | backslash | control) != 0) || ((w & kHigh) != 0);
}

bool Reader::String(std::string& out) {
  // p_ is just past the opening quote.
  for (;;) {
    const char* run = p_;
    // Eight bytes at a time while none of them needs a look of its own.
    while (end_ - p_ >= 8) {
      uint64_t w = 0;
      std::memcpy(&w, p_, 8);
      if (Special(w)) break;
      p_ += 8;
    }
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++p_;
    }
    out.append(run, p_);
    if (p_ == end_) return false;
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c == '\\') {
      ++p_;
      if (!Escape(out)) return false;
    } else if (c < 0x20) {
      return false;
    } else {
      const size_t n = Utf8Length(reinterpret_cast<const unsigned char*>(p_),
                                  reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) return false;
      out.append(p_, n);
      p_ += n;
    }
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Reader::Number(json& out) {
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_ || !IsDigit(*p_)) return false;
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  const char* intEnd = p_;
  bool whole = true;
  if (p_ < end_ && *p_ == '.') {
    whole = false;
    ++p_;
    if (p_ == end_ || !IsDigit(*p_)) return false;
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    whole = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !IsDigit(*p_)) return false;
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  if (whole) {
    uint64_t n = 0;
    bool fits = true;
    for (const char* d = start + (negative ? 1 : 0); d < intEnd; ++d) {
      const auto digit = static_cast<uint64_t>(*d - '0');
      if (n > (UINT64_MAX - digit) / 10) {
        fits = false;
        break;
      }
      n = n * 10 + digit;
    }
    if (fits && !negative) {
      out = n;
      return true;
    }
    if (fits && n <= static_cast<uint64_t>(INT64_MAX) + 1) {
      out = n == 0 ? int64_t{0} : static_cast<int64_t>(~(n - 1));  // -n without overflow
      return true;
    }
  }
  // Fractions, exponents and integers out of range are doubles, rounded by strtod.
  const std::string token(start, p_);
  errno = 0;
  const double f = std::strtod(token.c_str(), nullptr);
  if (!std::isfinite(f)) return false;
  out = f;
  return true;
}

bool Reader::Scalar(json& out) {
  switch (*p_) {
    case '"': {
      ++p_;
      std::string s;
      if (!String(s)) return false;
      out = std::move(s);
      return true;
    }
    case 't':
      out = true;
      return Literal("true");
    case 'f':
      out = false;
      return Literal("false");
    case 'n':
      out = nullptr;
      return Literal("null");
    default:
      return Number(out);
  }
}

// Adds a finished value to the innermost array or object, or makes it the document.
void Reader::Place(json&& v) {
  if (const auto* s = v.get_ptr<const std::string*>())
    used_ += kStringBytes + BufferBytes(s->size());
  if (stack_.empty()) {
    root_ = std::move(v);
    return;
  }
  Frame& top = stack_.back();
  if (top.isArray) {
    used_ += kValueBytes;
    top.items.push_back(std::move(v));
  } else {
    used_ += kMemberBytes + BufferBytes(top.key.size());
    top.object.get_ref<json::object_t&>()[std::move(top.key)] = std::move(v);
    top.key.clear();
  }
}

bool Reader::Read(json& out) {
  if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
  // Each pass reads one value, or closes a container, then what may follow it.
  bool needValue = true;
  for (;;) {
    SkipSpace();
    if (p_ == end_) {
      if (needValue || !stack_.empty()) return false;
      out = std::move(root_);
      return true;
    }
    if (needValue) {
      if (*p_ == '[' || *p_ == '{') {
        if (stack_.size() >= maxDepth_) return false;
        const bool isArray = *p_ == '[';
        ++p_;
        Open(isArray);
        if (TooLarge()) return false;
        SkipSpace();
        if (p_ == end_) return false;
        if (*p_ == (isArray ? ']' : '}')) {
          ++p_;
          Close();
          needValue = false;
        } else if (!isArray) {
          if (*p_ != '"') return false;
          ++p_;
          if (!String(stack_.back().key)) return false;
          SkipSpace();
          if (p_ == end_ || *p_ != ':') return false;
          ++p_;
        }
        continue;
      }
      json v;
      if (!Scalar(v)) return false;
      Place(std::move(v));
      if (TooLarge()) return false;
      needValue = false;
      continue;
    }
    // After a value: a separator or a closing bracket.
    if (stack_.empty()) return false;  // something after the document
    Frame& top = stack_.back();
    const bool isArray = top.isArray;
    if (*p_ == ',') {
      ++p_;
      if (!isArray) {
        SkipSpace();
        if (p_ == end_ || *p_ != '"') return false;
        ++p_;
        if (!String(top.key)) return false;
        SkipSpace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
      }
      needValue = true;
    } else if (*p_ == (isArray ? ']' : '}')) {
      ++p_;
      Close();
    } else {
      return false;
    }
  }
}

}  // namespace

json ReadJSON(std::string_view text, size_t maxDepth) {
  Reader r(text, maxDepth, SIZE_MAX);
  json out;
  if (!r.Read(out)) return json(json::value_t::discarded);
  return out;
}

json ReadJSONWithin(std::string_view text, size_t maxBytes, bool& tooLarge) {
  Reader r(text, kMaxJSONDepth, maxBytes);
  json out;
  const bool ok = r.Read(out);
  tooLarge = r.TooLarge();
  if (!ok) return json(json::value_t::discarded);
  return out;
}

}  // namespace zorv
