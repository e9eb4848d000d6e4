#include "runner/term/tparm.h"

// g++ 12 at -O2 reports moves of the std::variant stack values as reading an
// uninitialised string (a known false positive of its variant analysis).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace runner::terminfo {
namespace {

// No terminal field is wider; the bound keeps a hostile width from turning a
// few bytes of input into megabytes of output.
constexpr int max_field_width = 1024;

std::int32_t wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

class Expander {
 public:
  Expander(std::string_view cap, std::span<const Value> params, StaticVars& statics)
      : s_(cap), statics_(statics) {
    for (std::size_t k = 0; k < params.size() && k < params_.size(); ++k) params_[k] = params[k];
  }

  platform::Result<std::string> run() {
    while (i_ < s_.size()) {
      if (s_[i_] != '%') {
        out_ += s_[i_++];
        continue;
      }
      at_ = i_++;
      if (!step()) return std::move(*error_);
    }
    // A conditional still open here ends with the string: installed entries
    // (tt52's setaf) leave out the final %;, and ncurses reads them so.
    return std::move(out_);
  }

 private:
  bool fail(std::string what) {
    error_ = platform::Error{platform::ErrorKind::invalid_data, "expand terminfo string", {}, 0,
                             what + " at byte " + std::to_string(at_)};
    return false;
  }

  bool pop(Value& v) {
    if (stack_.empty()) return fail("stack underflow");
    v = std::move(stack_.back());
    stack_.pop_back();
    return true;
  }
  bool pop_num(std::int32_t& n) {
    Value v;
    if (!pop(v)) return false;
    if (!std::holds_alternative<std::int32_t>(v)) return fail("string where a number is needed");
    n = std::get<std::int32_t>(v);
    return true;
  }
  bool pop_str(std::string& str) {
    Value v;
    if (!pop(v)) return false;
    if (!std::holds_alternative<std::string>(v)) return fail("number where a string is needed");
    str = std::move(std::get<std::string>(v));
    return true;
  }

  // The variable named by the next byte: a-z per expansion, A-Z static.
  Value* variable() {
    if (i_ >= s_.size()) {
      fail("missing variable name");
      return nullptr;
    }
    char c = s_[i_++];
    if (c >= 'a' && c <= 'z') return &dynamic_[static_cast<std::size_t>(c - 'a')];
    if (c >= 'A' && c <= 'Z') return &statics_.vars[static_cast<std::size_t>(c - 'A')];
    fail("bad variable name");
    return nullptr;
  }

  bool step() {
    if (i_ >= s_.size()) return fail("'%' at end of string");
    char op = s_[i_++];
    switch (op) {
      case '%': out_ += '%'; return true;
      case 'c': {
        std::int32_t n;
        if (!pop_num(n)) return false;
        out_ += static_cast<char>(static_cast<unsigned char>(n));
        return true;
      }
      case 'p': {
        if (i_ >= s_.size() || s_[i_] < '1' || s_[i_] > '9') return fail("bad parameter number");
        stack_.push_back(params_[static_cast<std::size_t>(s_[i_++] - '1')]);
        return true;
      }
      case 'P': {
        Value* var = variable();
        return var && pop(*var);
      }
      case 'g': {
        Value* var = variable();
        if (!var) return false;
        stack_.push_back(*var);
        return true;
      }
      case '\'': {
        if (i_ + 1 >= s_.size() || s_[i_ + 1] != '\'') return fail("unterminated character constant");
        stack_.push_back(static_cast<std::int32_t>(static_cast<unsigned char>(s_[i_])));
        i_ += 2;
        return true;
      }
      case '{': {
        std::uint32_t n = 0;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
          n = n * 10 + static_cast<std::uint32_t>(s_[i_++] - '0');
        if (i_ >= s_.size() || s_[i_] != '}') return fail("unterminated integer constant");
        ++i_;
        stack_.push_back(static_cast<std::int32_t>(n));
        return true;
      }
      case 'l': {
        std::string str;
        if (!pop_str(str)) return false;
        stack_.push_back(wrap(static_cast<std::int64_t>(str.size())));
        return true;
      }
      case '+': case '-': case '*': case '/': case 'm': case '&': case '|': case '^':
      case '=': case '>': case '<': case 'A': case 'O': return binary(op);
      case '!': case '~': {
        std::int32_t x;
        if (!pop_num(x)) return false;
        stack_.push_back(op == '!' ? std::int32_t{x == 0} : ~x);
        return true;
      }
      case 'i':
        for (std::size_t k = 0; k < 2; ++k)
          if (auto* n = std::get_if<std::int32_t>(&params_[k])) *n = wrap(std::int64_t{*n} + 1);
        return true;
      case '?': ++depth_; return true;
      case 't': {
        if (depth_ == 0) return fail("%t outside a conditional");
        std::int32_t cond;
        if (!pop_num(cond)) return false;
        return cond != 0 || skip(true);
      }
      case 'e':
        if (depth_ == 0) return fail("%e outside a conditional");
        return skip(false);
      case ';':
        if (depth_ == 0) return fail("%; outside a conditional");
        --depth_;
        return true;
      default:
        --i_;
        return format();
    }
  }

  bool binary(char op) {
    std::int32_t y, x;
    if (!pop_num(y) || !pop_num(x)) return false;
    std::int64_t a = x, b = y, r = 0;
    switch (op) {
      case '+': r = a + b; break;
      case '-': r = a - b; break;
      case '*': r = a * b; break;
      case '/': r = b == 0 ? 0 : a / b; break;
      case 'm': r = b == 0 ? 0 : a % b; break;
      case '&': r = a & b; break;
      case '|': r = a | b; break;
      case '^': r = a ^ b; break;
      case '=': r = a == b; break;
      case '>': r = a > b; break;
      case '<': r = a < b; break;
      case 'A': r = a != 0 && b != 0; break;
      case 'O': r = a != 0 || b != 0; break;
    }
    stack_.push_back(wrap(r));
    return true;
  }

  // Passes over a branch not taken: to the %e of this conditional (when
  // `to_else`) or to its %; or the end, stepping over nested conditionals
  // and over constants that could hold a '%'.
  bool skip(bool to_else) {
    int level = 0;
    while (i_ < s_.size()) {
      if (s_[i_++] != '%' || i_ >= s_.size()) continue;
      char op = s_[i_++];
      switch (op) {
        case '\'': i_ = std::min(s_.size(), i_ + 2); break;
        case '{': {
          std::size_t close = s_.find('}', i_);
          i_ = close == std::string_view::npos ? s_.size() : close + 1;
          break;
        }
        case 'p': case 'P': case 'g':
          if (i_ < s_.size()) ++i_;
          break;
        case '?': ++level; break;
        case ';':
          if (level == 0) {
            --depth_;
            return true;
          }
          --level;
          break;
        case 'e':
          if (to_else && level == 0) return true;
          break;
        default: break;
      }
    }
    return true;  // the open conditional ends with the string
  }

  // %[[:]flags][width[.precision]][doxXs], printed as printf would.
  bool format() {
    std::string flags;
    if (s_[i_] == ':') {
      ++i_;
      while (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+' || s_[i_] == '#' || s_[i_] == ' '))
        flags += s_[i_++];
    } else {
      while (i_ < s_.size() && (s_[i_] == '#' || s_[i_] == ' ')) flags += s_[i_++];
    }
    int width = 0, precision = -1;
    std::string digits;
    if (!number(width, digits)) return false;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      std::string p;
      precision = 0;
      if (!number(precision, p)) return false;
    }
    if (i_ >= s_.size()) return fail("unknown % code");
    char conv = s_[i_++];
    bool left = flags.find('-') != std::string::npos;
    if (conv == 's') {
      std::string str;
      if (!pop_str(str)) return false;
      if (precision >= 0 && str.size() > static_cast<std::size_t>(precision))
        str.resize(static_cast<std::size_t>(precision));
      std::string pad(str.size() < static_cast<std::size_t>(width) ? width - str.size() : 0, ' ');
      out_ += left ? str + pad : pad + str;
      return true;
    }
    if (conv != 'd' && conv != 'o' && conv != 'x' && conv != 'X') return fail("unknown % code");
    std::int32_t n;
    if (!pop_num(n)) return false;
    // Only the flags printf defines for the conversion.
    std::string fmt = "%";
    for (char f : flags)
      if (conv == 'd' ? f != '#' : (f == '-' || f == '#')) fmt += f;
    fmt += digits;
    if (precision >= 0) fmt += "." + std::to_string(precision);
    fmt += conv;
    std::vector<char> buf(static_cast<std::size_t>(width + std::max(precision, 0) + 32));
    int len = conv == 'd' ? std::snprintf(buf.data(), buf.size(), fmt.c_str(), n)
                          : std::snprintf(buf.data(), buf.size(), fmt.c_str(),
                                          static_cast<unsigned>(static_cast<std::uint32_t>(n)));
    if (len < 0) return fail("format failed");
    out_.append(buf.data(), std::min(static_cast<std::size_t>(len), buf.size() - 1));
    return true;
  }

  // A decimal field width or precision, bounded.
  bool number(int& value, std::string& digits) {
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      digits += s_[i_];
      value = value * 10 + (s_[i_++] - '0');
      if (value > max_field_width) return fail("field width too large");
    }
    return true;
  }

  std::string_view s_;
  StaticVars& statics_;
  std::array<Value, 9> params_{};
  std::array<Value, 26> dynamic_{};
  std::vector<Value> stack_;
  std::string out_;
  std::size_t i_ = 0;
  std::size_t at_ = 0;  // where the %-code being run starts
  int depth_ = 0;       // open conditionals
  std::optional<platform::Error> error_;
};

}  // namespace

platform::Result<std::string> expand(std::string_view cap, std::span<const Value> params,
                                     StaticVars& statics) {
  return Expander(cap, params, statics).run();
}

platform::Result<std::string> expand(std::string_view cap, std::span<const Value> params) {
  StaticVars statics;
  return expand(cap, params, statics);
}

}  // namespace runner::terminfo
