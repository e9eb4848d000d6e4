/*
 * Expands a terminfo capability string into the bytes to send. expand() builds an Expander for one
 * string; run() copies plain bytes to the output and hands %-codes to step(), which works on a
 * stack of numbers and strings: parameters, variables and constants are pushed, operators and
 * output codes pop. The first error ends the run, and the output so far is dropped. Variables A-Z
 * belong to the caller and keep what was stored, even when a later code fails; the rest of the
 * state lives for one expansion.
 */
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

// Keeps the low 32 bits, so arithmetic done in 64 bits wraps round instead of overflowing:
// 2147483647 + 1 comes back as -2147483648.
std::int32_t wrap(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

class Expander {
 public:
  Expander(std::string_view cap, std::span<const Value> params, StaticVars& statics)
      : s_(cap), statics_(statics) {
    // Parameters past the ninth are ignored, and slots without one keep the value-initialised
    // first alternative, the number 0.
    for (std::size_t k = 0; k < params.size() && k < params_.size(); ++k) params_[k] = params[k];
  }

  Result<std::string> run() {
    while (i_ < s_.size()) {
      if (s_[i_] != '%') {
        out_ += s_[i_++];
        continue;
      }
      // at_ stays on the '%' while i_ moves on, so errors point to the start of the code: "ab%d"
      // without more reports a stack underflow at byte 2.
      at_ = i_++;
      if (Status stepped = step(); !stepped) return std::move(stepped).error();
    }
    // A conditional still open here ends with the string: installed entries
    // (tt52's setaf) leave out the final %;, and ncurses reads them so.
    return std::move(out_);
  }

 private:
  // The error for the %-code being run.
  Error fail(const std::string& what) const {
    return Error{platform::ErrorKind::invalid_data,
                 "expand terminfo string",
                 {},
                 0,
                 what + " at byte " + std::to_string(at_)};
  }

  Result<Value> pop() {
    if (stack_.empty()) return fail("stack underflow");
    Value v = std::move(stack_.back());
    stack_.pop_back();
    return v;
  }
  Result<std::int32_t> pop_num() {
    auto v = pop();
    if (!v) return std::move(v).error();
    if (!std::holds_alternative<std::int32_t>(v.value()))
      return fail("string where a number is needed");
    return std::get<std::int32_t>(v.value());
  }
  Result<std::string> pop_str() {
    auto v = pop();
    if (!v) return std::move(v).error();
    if (!std::holds_alternative<std::string>(v.value()))
      return fail("number where a string is needed");
    return std::get<std::string>(std::move(v).value());
  }

  // The variable named by the next byte: a-z per expansion, A-Z static.
  Result<Value*> variable() {
    if (i_ >= s_.size()) return fail("missing variable name");
    char c = s_[i_++];
    if (c >= 'a' && c <= 'z') return &dynamic_[static_cast<std::size_t>(c - 'a')];
    if (c >= 'A' && c <= 'Z') return &statics_.vars[static_cast<std::size_t>(c - 'A')];
    return fail("bad variable name");
  }

  Status push(Value v) {
    stack_.push_back(std::move(v));
    return {};
  }

  Status step() {
    if (i_ >= s_.size()) return fail("'%' at end of string");
    char op = s_[i_++];
    switch (op) {
      case '%': out_ += '%'; return {};
      case 'c': {
        auto n = pop_num();
        if (!n) return std::move(n).error();
        out_ += static_cast<char>(static_cast<unsigned char>(n.value()));
        return {};
      }
      case 'p': {
        if (i_ >= s_.size() || s_[i_] < '1' || s_[i_] > '9') return fail("bad parameter number");
        return push(params_[static_cast<std::size_t>(s_[i_++] - '1')]);
      }
      case 'P': {
        auto var = variable();
        if (!var) return std::move(var).error();
        auto v = pop();
        if (!v) return std::move(v).error();
        *var.value() = std::move(v).value();
        return {};
      }
      case 'g': {
        auto var = variable();
        if (!var) return std::move(var).error();
        return push(*var.value());
      }
      case '\'': {
        if (i_ + 1 >= s_.size() || s_[i_ + 1] != '\'')
          return fail("unterminated character constant");
        const auto c = static_cast<std::int32_t>(static_cast<unsigned char>(s_[i_]));
        i_ += 2;
        return push(c);
      }
      case '{': {
        std::uint32_t n = 0;
        // No sign is accepted, and %{} pushes 0. Unsigned arithmetic lets a long constant wrap
        // instead of overflowing; 4294967295 becomes -1.
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
          n = n * 10 + static_cast<std::uint32_t>(s_[i_++] - '0');
        if (i_ >= s_.size() || s_[i_] != '}') return fail("unterminated integer constant");
        ++i_;
        return push(static_cast<std::int32_t>(n));
      }
      case 'l': {
        auto str = pop_str();
        if (!str) return std::move(str).error();
        return push(wrap(static_cast<std::int64_t>(str.value().size())));
      }
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case '&':
      case '|':
      case '^':
      case '=':
      case '>':
      case '<':
      case 'A':
      case 'O': return binary(op);
      case '!':
      case '~': {
        auto x = pop_num();
        if (!x) return std::move(x).error();
        return push(op == '!' ? std::int32_t{x.value() == 0} : ~x.value());
      }
      case 'i':
        // Adds one to the first two parameters, for terminals that count rows and columns from 1.
        // It changes the parameters themselves, so a %p1 before %i still pushes the old value;
        // string parameters stay as they are.
        for (std::size_t k = 0; k < 2; ++k)
          if (auto* n = std::get_if<std::int32_t>(&params_[k])) *n = wrap(std::int64_t{*n} + 1);
        return {};
      case '?': ++depth_; return {};
      case 't': {
        if (depth_ == 0) return fail("%t outside a conditional");
        auto cond = pop_num();
        if (!cond) return std::move(cond).error();
        // A zero condition jumps to just after the matching %e, where the else part, or the next
        // condition of an else-if chain, runs as normal codes. With the first parameter 0,
        // "%?%p1%tA%eB%;" gives B; with 1 it writes A, and the %e then skips B.
        if (cond.value() == 0) skip(true);
        return {};
      }
      case 'e':
        if (depth_ == 0) return fail("%e outside a conditional");
        // The part before this %e has run, so everything up to the matching %;, later conditions
        // included, is passed over.
        skip(false);
        return {};
      case ';':
        if (depth_ == 0) return fail("%; outside a conditional");
        --depth_;
        return {};
      // The byte is put back because it may be a flag, a digit or the conversion letter itself.
      // format() rejects whatever is not a known conversion.
      default: --i_; return format();
    }
  }

  Status binary(char op) {
    // The right operand was pushed last, so it comes off first: "%{7}%{2}%-" leaves 5.
    auto y = pop_num();
    if (!y) return std::move(y).error();
    auto x = pop_num();
    if (!x) return std::move(x).error();
    // 64 bits hold the sum, difference or product of two 32-bit values, and also -2147483648 / -1,
    // which would overflow in 32 bits; wrap() cuts the result down afterwards.
    std::int64_t a = x.value(), b = y.value(), r = 0;
    switch (op) {
      case '+': r = a + b; break;
      case '-': r = a - b; break;
      case '*': r = a * b; break;
      // Dividing by zero yields 0 rather than an error, and so does the remainder.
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
    return push(wrap(r));
  }

  // Passes over a branch not taken: to the %e of this conditional (when
  // `to_else`) or to its %; or the end, stepping over nested conditionals
  // and over constants that could hold a '%'. Never fails: an open
  // conditional ends with the string.
  void skip(bool to_else) {
    // level counts conditionals opened inside the skipped part, while depth_ still counts the one
    // being skipped. Only a %e or %; at level 0 belongs to that one.
    int level = 0;
    while (i_ < s_.size()) {
      if (s_[i_++] != '%' || i_ >= s_.size()) continue;
      char op = s_[i_++];
      switch (op) {
        // Jumps over the character and its closing quote, so the second '%' in %'%' does not start
        // a code.
        case '\'': i_ = std::min(s_.size(), i_ + 2); break;
        case '{': {
          std::size_t close = s_.find('}', i_);
          i_ = close == std::string_view::npos ? s_.size() : close + 1;
          break;
        }
        case 'p':
        case 'P':
        case 'g':
          if (i_ < s_.size()) ++i_;
          break;
        case '?': ++level; break;
        case ';':
          if (level == 0) {
            // step() will not see this %;, so the conditional is closed here.
            --depth_;
            return;
          }
          --level;
          break;
        case 'e':
          if (to_else && level == 0) return;
          break;
        default: break;
      }
    }
  }

  // %[[:]flags][width[.precision]][doxXs], printed as printf would.
  Status format() {
    std::string flags;
    // Without the colon '-' and '+' are the arithmetic operators, so they count as flags only
    // after it: "%:-5d" left-justifies, "%-" subtracts.
    if (s_[i_] == ':') {
      ++i_;
      while (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+' || s_[i_] == '#' || s_[i_] == ' '))
        flags += s_[i_++];
    } else {
      while (i_ < s_.size() && (s_[i_] == '#' || s_[i_] == ' ')) flags += s_[i_++];
    }
    int width = 0, precision = -1;
    std::string digits;
    // digits keeps the width as written, so a leading zero reaches printf as its zero-fill flag:
    // "%03d" with 7 on the stack gives 007.
    if (Status read = number(width, digits); !read) return read;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      std::string p;
      precision = 0;
      if (Status read = number(precision, p); !read) return read;
    }
    if (i_ >= s_.size()) return fail("unknown % code");
    char conv = s_[i_++];
    bool left = flags.find('-') != std::string::npos;
    if (conv == 's') {
      auto popped = pop_str();
      if (!popped) return std::move(popped).error();
      std::string str = std::move(popped).value();
      if (precision >= 0 && str.size() > static_cast<std::size_t>(precision))
        str.resize(static_cast<std::size_t>(precision));
      std::string pad(str.size() < static_cast<std::size_t>(width) ? width - str.size() : 0, ' ');
      out_ += left ? str + pad : pad + str;
      return {};
    }
    if (conv != 'd' && conv != 'o' && conv != 'x' && conv != 'X') return fail("unknown % code");
    auto popped = pop_num();
    if (!popped) return std::move(popped).error();
    const std::int32_t n = popped.value();
    // Only the flags printf defines for the conversion.
    std::string fmt = "%";
    for (char f : flags)
      if (conv == 'd' ? f != '#' : (f == '-' || f == '#')) fmt += f;
    fmt += digits;
    if (precision >= 0) fmt += "." + std::to_string(precision);
    fmt += conv;
    // Large enough for width and precision together plus sign, prefix and digits; number() keeps
    // both at 1024 or less, so the sum stays small.
    std::vector<char> buf(static_cast<std::size_t>(width + std::max(precision, 0) + 32));
    int len = conv == 'd' ? std::snprintf(buf.data(), buf.size(), fmt.c_str(), n)
                          : std::snprintf(buf.data(), buf.size(), fmt.c_str(),
                                          static_cast<unsigned>(static_cast<std::uint32_t>(n)));
    if (len < 0) return fail("format failed");
    out_.append(buf.data(), std::min(static_cast<std::size_t>(len), buf.size() - 1));
    return {};
  }

  // A decimal field width or precision, bounded.
  Status number(int& value, std::string& digits) {
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      digits += s_[i_];
      value = value * 10 + (s_[i_++] - '0');
      // Tested after each digit, so value stops growing long before an int could overflow.
      if (value > max_field_width) return fail("field width too large");
    }
    return {};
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
};

}  // namespace

Result<std::string> expand(std::string_view cap, std::span<const Value> params,
                           StaticVars& statics) {
  return Expander(cap, params, statics).run();
}

Result<std::string> expand(std::string_view cap, std::span<const Value> params) {
  // Fresh variables for this call alone: A-Z start as 0, and what %P stores in them is lost on
  // return.
  StaticVars statics;
  return expand(cap, params, statics);
}

}  // namespace runner::terminfo
