#include "engine/docparse/number_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "base/text/ascii.h"

namespace engine::docparse::internal {
namespace {

struct Token {
  enum Kind {
    kLiteral,
    kDigit,
    kPoint,
    kComma,
    kPercent,
    kExp,
    kSlash,
    kDate,
    kAmPm,
    kGeneral,
    kAt
  };
  Kind kind;
  std::string text;  // literal text, date code (lower case), exponent sign, AM/PM form
  char digit = 0;    // '0', '#' or '?'
};

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         base::text::ToLowerAscii(s.substr(0, prefix.size())) == prefix;
}

std::vector<std::string_view> SplitSections(std::string_view format) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  bool quoted = false, bracket = false;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (quoted) {
      if (c == '"') quoted = false;
    } else if (bracket) {
      if (c == ']') bracket = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(std::min(start, format.size())));
  return sections;
}

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> tokens;
  auto literal = [&](std::string_view text) {
    if (!tokens.empty() && tokens.back().kind == Token::kLiteral) {
      tokens.back().text.append(text);
    } else {
      tokens.push_back(Token{Token::kLiteral, std::string(text)});
    }
  };
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '"') {
      size_t end = s.find('"', i + 1);
      if (end == std::string_view::npos) end = s.size();
      literal(s.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '\\') {
      if (i + 1 < s.size()) literal(s.substr(i + 1, 1));
      i += 2;
    } else if (c == '_') {
      literal(" ");
      i += 2;
    } else if (c == '*') {
      i += 2;
    } else if (c == '[') {
      size_t end = s.find(']', i);
      if (end == std::string_view::npos) end = s.size();
      std::string inner = base::text::ToLowerAscii(s.substr(i + 1, end - i - 1));
      if (!inner.empty() && (inner.find_first_not_of('h') == std::string::npos ||
                             inner.find_first_not_of('m') == std::string::npos ||
                             inner.find_first_not_of('s') == std::string::npos)) {
        tokens.push_back(Token{Token::kDate, fmt::format("[{}]", inner[0])});
      } else if (!inner.empty() && inner[0] == '$') {
        std::string_view raw = s.substr(i + 2, end - i - 2);
        literal(raw.substr(0, raw.find('-')));
      }
      i = end + 1;
    } else if (StartsWithNoCase(s.substr(i), "general")) {
      tokens.push_back(Token{Token::kGeneral, ""});
      i += 7;
    } else if (StartsWithNoCase(s.substr(i), "am/pm")) {
      tokens.push_back(Token{Token::kAmPm, "AM/PM"});
      i += 5;
    } else if (StartsWithNoCase(s.substr(i), "a/p")) {
      tokens.push_back(Token{Token::kAmPm, "A/P"});
      i += 3;
    } else if (c == '0' || c == '#' || c == '?') {
      tokens.push_back(Token{Token::kDigit, "", c});
      ++i;
    } else if (c == '.') {
      tokens.push_back(Token{Token::kPoint, "."});
      ++i;
    } else if (c == ',') {
      tokens.push_back(Token{Token::kComma, ","});
      ++i;
    } else if (c == '%') {
      tokens.push_back(Token{Token::kPercent, "%"});
      ++i;
    } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      tokens.push_back(Token{Token::kExp, std::string(1, s[i + 1])});
      i += 2;
    } else if (c == '/') {
      tokens.push_back(Token{Token::kSlash, "/"});
      ++i;
    } else if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') {
      size_t j = i;
      while (j < s.size() && std::tolower(static_cast<unsigned char>(s[j])) == lc) ++j;
      tokens.push_back(Token{Token::kDate, std::string(j - i, lc)});
      i = j;
    } else if (c == '@') {
      tokens.push_back(Token{Token::kAt, ""});
      ++i;
    } else {
      // A whole UTF-8 character as a literal.
      size_t len = 1;
      auto b = static_cast<unsigned char>(c);
      if (b >= 0xF0)
        len = 4;
      else if (b >= 0xE0)
        len = 3;
      else if (b >= 0xC0)
        len = 2;
      literal(s.substr(i, len));
      i += len;
    }
  }
  return tokens;
}

// Days since 1970-01-01 to a civil date.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

std::string FormatDate(double value, const std::vector<Token>& tokens, bool date1904) {
  // Sub-second digits after seconds decide the rounding.
  int sub_digits = 0;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].kind == Token::kPoint) {
      int n = 0;
      for (size_t j = i + 1;
           j < tokens.size() && tokens[j].kind == Token::kDigit && tokens[j].digit == '0'; ++j)
        ++n;
      sub_digits = std::max(sub_digits, std::min(n, 3));
    }
  }
  double scale = std::pow(10.0, sub_digits);
  double total_units = std::round(value * 86400.0 * scale);  // in 10^-sub_digits seconds
  auto units = static_cast<int64_t>(total_units);
  int64_t units_per_day = static_cast<int64_t>(86400 * scale);
  int64_t days = units / units_per_day;
  int64_t rest = units % units_per_day;
  int64_t secs = rest / static_cast<int64_t>(scale);
  int64_t frac = rest % static_cast<int64_t>(scale);

  int64_t year;
  unsigned month, day;
  int64_t weekday;
  if (date1904) {
    int64_t epoch = -24107;  // 1904-01-01 in days since 1970-01-01
    CivilFromDays(epoch + days, year, month, day);
    weekday = ((epoch + days) % 7 + 11) % 7;
  } else if (days == 60) {
    year = 1900, month = 2, day = 29;  // the day that never was, kept for compatibility
    weekday = 3;
  } else {
    int64_t epoch = -25569;  // 1899-12-30
    int64_t d = days < 60 ? days + 1 : days;
    CivilFromDays(epoch + d, year, month, day);
    weekday = ((epoch + d) % 7 + 11) % 7;
  }
  int64_t hour = secs / 3600, minute = secs / 60 % 60, second = secs % 60;
  bool twelve = std::any_of(tokens.begin(), tokens.end(),
                            [](const Token& t) { return t.kind == Token::kAmPm; });

  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    switch (t.kind) {
      case Token::kDate: {
        const std::string& code = t.text;
        char c = code[0];
        if (code == "[h]") {
          out += std::to_string(days * 24 + hour);
        } else if (code == "[m]") {
          out += std::to_string((days * 24 + hour) * 60 + minute);
        } else if (code == "[s]") {
          out += std::to_string(((days * 24 + hour) * 60 + minute) * 60 + second);
        } else if (c == 'y') {
          out += code.size() <= 2 ? fmt::format("{:02}", ((year % 100) + 100) % 100)
                                  : fmt::format("{:04}", year);
        } else if (c == 'd') {
          if (code.size() == 1)
            out += std::to_string(day);
          else if (code.size() == 2)
            out += fmt::format("{:02}", day);
          else if (code.size() == 3)
            out += std::string(kDays[weekday]).substr(0, 3);
          else
            out += kDays[weekday];
        } else if (c == 'h') {
          int64_t h = twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
          out += code.size() >= 2 ? fmt::format("{:02}", h) : std::to_string(h);
        } else if (c == 's') {
          out += code.size() >= 2 ? fmt::format("{:02}", second) : std::to_string(second);
        } else if (c == 'm') {
          // Minutes right after hours or right before seconds; months otherwise.
          bool minutes = false;
          for (size_t j = i; j-- > 0;) {
            if (tokens[j].kind == Token::kDate) {
              minutes = tokens[j].text[0] == 'h' || tokens[j].text == "[h]";
              break;
            }
          }
          for (size_t j = i + 1; !minutes && j < tokens.size(); ++j) {
            if (tokens[j].kind == Token::kDate) {
              minutes = tokens[j].text[0] == 's' || tokens[j].text == "[s]";
              break;
            }
          }
          if (minutes) {
            out += code.size() >= 2 ? fmt::format("{:02}", minute) : std::to_string(minute);
          } else if (code.size() == 1) {
            out += std::to_string(month);
          } else if (code.size() == 2) {
            out += fmt::format("{:02}", month);
          } else if (code.size() == 3) {
            out += std::string(kMonths[month - 1]).substr(0, 3);
          } else if (code.size() == 5) {
            out += kMonths[month - 1][0];
          } else {
            out += kMonths[month - 1];
          }
        }
        break;
      }
      case Token::kAmPm:
        if (t.text == "A/P")
          out += hour < 12 ? "A" : "P";
        else
          out += hour < 12 ? "AM" : "PM";
        break;
      case Token::kPoint:
        if (sub_digits > 0 && i + 1 < tokens.size() && tokens[i + 1].kind == Token::kDigit) {
          std::string digits = fmt::format("{:0{}}", frac, sub_digits);
          out += ".";
          size_t n = 0;
          while (i + 1 < tokens.size() && tokens[i + 1].kind == Token::kDigit) {
            if (n < digits.size()) out += digits[n];
            ++n;
            ++i;
          }
        } else {
          out += ".";
        }
        break;
      case Token::kDigit:
        out += t.digit == '0' ? "0" : "";
        break;
      case Token::kGeneral:
        out += FormatGeneral(value);
        break;
      case Token::kLiteral:
      case Token::kComma:
      case Token::kPercent:
      case Token::kSlash:
        out += t.text;
        break;
      case Token::kExp:
        out += "E" + t.text;
        break;
      case Token::kAt:
        break;
    }
  }
  return out;
}

// Spreadsheets round halves away from zero (2.5 shows as 3), where printf
// rounds the binary value to even.
double RoundHalfAway(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  double scaled = std::fabs(value) * scale;
  if (!(scaled < 1e15)) return value;  // no fraction left to round, or not finite
  // A small nudge so that 1.005 (stored as 1.00499999...) rounds like its text.
  double rounded = std::floor(scaled + 0.5 + 1e-9) / scale;
  return value < 0 ? -rounded : rounded;
}

std::string GroupThousands(const std::string& digits) {
  std::string out;
  size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[i]);
    size_t left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out.push_back(',');
  }
  return out;
}

// Fills integer placeholders from the right with `digits`; extra digits go
// before the leftmost placeholder.
std::string FillInteger(const std::vector<Token>& tokens, std::string digits, bool group) {
  size_t zeros = 0;
  for (const Token& t : tokens) zeros += t.kind == Token::kDigit && t.digit == '0';
  if (digits == "0") digits.clear();
  if (digits.size() < zeros) digits.insert(0, zeros - digits.size(), '0');
  size_t first = tokens.size(), last = 0;
  bool literal_inside = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == Token::kDigit) {
      if (first == tokens.size()) first = i;
      last = i;
    }
  }
  for (size_t i = first; i < last && first < tokens.size(); ++i) {
    if (tokens[i].kind == Token::kLiteral) literal_inside = true;
  }
  std::string out;
  if (!literal_inside) {
    bool placed = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const Token& t = tokens[i];
      if (t.kind == Token::kDigit || t.kind == Token::kComma) {
        if (!placed && t.kind == Token::kDigit) {
          out += group ? GroupThousands(digits) : digits;
          placed = true;
        }
        continue;
      }
      out += t.kind == Token::kPercent ? "%" : t.text;
    }
    if (!placed) out += group ? GroupThousands(digits) : digits;
    return out;
  }
  // Literals among the placeholders (a phone or code pattern): fill from the right.
  std::string reversed;
  size_t next = digits.size();
  for (size_t i = tokens.size(); i-- > 0;) {
    const Token& t = tokens[i];
    if (t.kind == Token::kDigit) {
      std::string piece;
      if (i == first) {
        piece = digits.substr(0, next);
        next = 0;
      } else if (next > 0) {
        piece = digits.substr(--next, 1);
      } else if (t.digit == '?') {
        piece = " ";
      }
      reversed.insert(0, piece);
    } else if (t.kind != Token::kComma) {
      reversed.insert(0, t.kind == Token::kPercent ? "%" : t.text);
    }
  }
  return reversed;
}

// The fraction nearest to `x` (0 <= x < 1 for mixed numbers, any x
// otherwise) whose denominator is at most `max_den`, from the continued
// fraction of `x`: a few steps, whatever the bound.
void BestFraction(double x, int64_t max_den, int64_t& num, int64_t& den) {
  if (!(std::fabs(x) < 1e15)) {
    num = 0;
    den = 1;
    return;
  }
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double r = x;
  for (int i = 0; i < 64; ++i) {
    double a = std::floor(r);
    auto ai = static_cast<int64_t>(a);
    int64_t q2 = q0 + ai * q1;
    if (q2 > max_den) {
      // The best semiconvergent within the bound, or the last convergent.
      int64_t k = q1 > 0 ? (max_den - q0) / q1 : 0;
      int64_t ps = p0 + k * p1, qs = q0 + k * q1;
      double err_s =
          qs > 0 ? std::fabs(x - static_cast<double>(ps) / static_cast<double>(qs)) : 1e300;
      double err_c =
          q1 > 0 ? std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1)) : 1e300;
      if (err_s < err_c) {
        p1 = ps;
        q1 = qs;
      }
      break;
    }
    int64_t p2 = p0 + ai * p1;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    double frac = r - a;
    if (frac < 1e-12) break;
    r = 1 / frac;
  }
  if (q1 <= 0) {
    num = std::llround(x);
    den = 1;
    return;
  }
  num = p1;
  den = q1;
}

std::string FormatFraction(double value, const std::vector<Token>& tokens) {
  // Placeholders: [whole] [numerator] / [denominator digits or a fixed number].
  size_t slash = 0;
  while (slash < tokens.size() && tokens[slash].kind != Token::kSlash) ++slash;
  size_t num_begin = slash;
  while (num_begin > 0 && tokens[num_begin - 1].kind == Token::kDigit) --num_begin;
  bool has_whole = false;
  for (size_t i = 0; i < num_begin; ++i) has_whole = has_whole || tokens[i].kind == Token::kDigit;
  int den_digits = 0;
  int fixed_den = 0;
  size_t after = slash + 1;
  while (after < tokens.size() && tokens[after].kind == Token::kDigit) {
    ++den_digits;
    ++after;
  }
  if (den_digits == 0 && after < tokens.size() && tokens[after].kind == Token::kLiteral) {
    fixed_den = std::atoi(tokens[after].text.c_str());
    if (fixed_den > 0) ++after;
  }
  double whole = has_whole ? std::floor(value) : 0;
  double rest = value - whole;
  int64_t best_num = 0, best_den = 1;
  if (fixed_den > 0) {
    best_den = fixed_den;
    best_num = static_cast<int64_t>(std::llround(rest * fixed_den));
  } else {
    int64_t max_den = 1;
    for (int i = 0; i < std::max(1, std::min(den_digits, 4)); ++i) max_den *= 10;
    --max_den;
    BestFraction(rest, max_den, best_num, best_den);
  }
  if (has_whole && best_num == best_den) {
    whole += 1;
    best_num = 0;
  }
  std::string out;
  for (size_t i = 0; i < num_begin; ++i) {
    if (tokens[i].kind == Token::kLiteral) out += tokens[i].text;
  }
  std::string whole_text = fmt::format("{:.0f}", whole);
  if (has_whole) {
    // The literal before the numerator (usually a space) separates the parts.
    std::string lead;
    for (size_t i = 0; i < num_begin && tokens[i].kind == Token::kLiteral; ++i)
      lead += tokens[i].text;
    out = lead;
    if (best_num == 0) {
      out += whole_text;
      return out;
    }
    if (whole != 0) out += whole_text;
    bool sep = false;
    for (size_t i = 0; i < num_begin; ++i) {
      if (tokens[i].kind == Token::kDigit)
        sep = true;
      else if (sep && tokens[i].kind == Token::kLiteral)
        out += whole != 0 ? tokens[i].text : "";
    }
  }
  out += fmt::format("{}/{}", best_num, best_den);
  for (size_t i = after; i < tokens.size(); ++i) {
    if (tokens[i].kind == Token::kLiteral) out += tokens[i].text;
  }
  return out;
}

// value / 10^exponent; for subnormal values 10^exponent itself underflows to
// zero, so those are brought into range first.
double DivideByPowerOfTen(double value, int exponent) {
  if (exponent < -300) return value * 1e300 / std::pow(10.0, exponent + 300);
  return value / std::pow(10.0, exponent);
}

std::string FormatScientific(double value, const std::vector<Token>& tokens) {
  size_t exp_at = 0;
  while (exp_at < tokens.size() && tokens[exp_at].kind != Token::kExp) ++exp_at;
  size_t int_places = 0, decimals = 0, exp_zeros = 0;
  bool after_point = false, hashes = false;
  for (size_t i = 0; i < exp_at; ++i) {
    if (tokens[i].kind == Token::kPoint) after_point = true;
    if (tokens[i].kind != Token::kDigit) continue;
    if (after_point)
      ++decimals;
    else {
      ++int_places;
      hashes = hashes || tokens[i].digit == '#';
    }
  }
  for (size_t i = exp_at + 1; i < tokens.size(); ++i) exp_zeros += tokens[i].kind == Token::kDigit;
  int exponent = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
  // Engineering style (##0.0E+0): exponents in steps of the integer places.
  int step = hashes && int_places > 1 ? static_cast<int>(int_places) : 1;
  if (step > 1)
    exponent = static_cast<int>(std::floor(static_cast<double>(exponent) / step)) * step;
  else if (int_places > 1)
    exponent -= static_cast<int>(int_places) - 1;
  double mantissa = DivideByPowerOfTen(value, exponent);
  std::string m =
      fmt::format("{:.{}f}", RoundHalfAway(mantissa, static_cast<int>(decimals)), decimals);
  double unit = std::pow(10.0, static_cast<double>(decimals));
  if (step == 1 && int_places <= 1 && std::fabs(std::round(mantissa * unit) / unit) >= 10) {
    ++exponent;
    m = fmt::format("{:.{}f}",
                    RoundHalfAway(DivideByPowerOfTen(value, exponent), static_cast<int>(decimals)),
                    decimals);
  }
  std::string prefix, suffix;
  size_t first_digit = 0;
  while (first_digit < exp_at && tokens[first_digit].kind != Token::kDigit) {
    if (tokens[first_digit].kind == Token::kLiteral || tokens[first_digit].kind == Token::kPercent)
      prefix += tokens[first_digit].text;
    ++first_digit;
  }
  std::string sign =
      exponent < 0 ? "-" : (exp_at < tokens.size() && tokens[exp_at].text == "+" ? "+" : "");
  std::string digits = std::to_string(std::abs(exponent));
  if (digits.size() < exp_zeros) digits.insert(0, exp_zeros - digits.size(), '0');
  for (size_t i = exp_at + 1; i < tokens.size(); ++i) {
    if (tokens[i].kind == Token::kLiteral || tokens[i].kind == Token::kPercent)
      suffix += tokens[i].text;
  }
  return prefix + m + "E" + sign + digits + suffix;
}

std::string FormatDecimal(double value, const std::vector<Token>& tokens) {
  size_t point = 0;
  while (point < tokens.size() && tokens[point].kind != Token::kPoint) ++point;
  std::vector<Token> int_tokens(tokens.begin(), tokens.begin() + static_cast<ptrdiff_t>(point));
  std::vector<Token> frac_tokens;
  if (point < tokens.size())
    frac_tokens.assign(tokens.begin() + static_cast<ptrdiff_t>(point) + 1, tokens.end());

  // Commas right after the last integer placeholder divide by a thousand each;
  // a comma between placeholders turns on grouping.
  size_t last_digit = int_tokens.size();
  for (size_t i = 0; i < int_tokens.size(); ++i) {
    if (int_tokens[i].kind == Token::kDigit) last_digit = i;
  }
  bool group = false;
  int scale_commas = 0;
  for (size_t i = 0; i < int_tokens.size(); ++i) {
    if (int_tokens[i].kind != Token::kComma) continue;
    if (last_digit != int_tokens.size() && i > last_digit) {
      ++scale_commas;
    } else {
      group = true;
    }
  }
  if (point < tokens.size() && scale_commas == 0) {
    // "0.0,," style: commas right after the last decimal place also scale.
    size_t last = frac_tokens.size();
    for (size_t i = 0; i < frac_tokens.size(); ++i) {
      if (frac_tokens[i].kind == Token::kDigit) last = i;
    }
    for (size_t i = last + 1; last != frac_tokens.size() && i < frac_tokens.size() &&
                              frac_tokens[i].kind == Token::kComma;
         ++i) {
      ++scale_commas;
    }
  }
  for (int i = 0; i < scale_commas; ++i) value /= 1000;

  int decimals = 0;
  for (const Token& t : frac_tokens) decimals += t.kind == Token::kDigit;
  std::string fixed = fmt::format("{:.{}f}", RoundHalfAway(value, decimals), decimals);
  size_t dot = fixed.find('.');
  std::string int_digits = fixed.substr(0, dot);
  std::string frac_digits = dot == std::string::npos ? "" : fixed.substr(dot + 1);

  std::string out = FillInteger(int_tokens, int_digits, group);
  if (point < tokens.size()) {
    // Trailing zeros under '#' vanish and under '?' turn into spaces.
    std::vector<size_t> places;
    for (size_t i = 0; i < frac_tokens.size(); ++i) {
      if (frac_tokens[i].kind == Token::kDigit) places.push_back(i);
    }
    std::vector<std::string> shown(frac_tokens.size());
    bool trailing = true;
    for (size_t k = places.size(); k-- > 0;) {
      const Token& t = frac_tokens[places[k]];
      char d = frac_digits[k];
      if (trailing && d == '0' && t.digit != '0') {
        shown[places[k]].assign(t.digit == '?' ? 1 : 0, ' ');
      } else {
        trailing = false;
        shown[places[k]] = std::string(1, d);
      }
    }
    out += ".";
    for (size_t i = 0; i < frac_tokens.size(); ++i) {
      const Token& t = frac_tokens[i];
      if (t.kind == Token::kDigit)
        out += shown[i];
      else if (t.kind != Token::kComma)
        out += t.kind == Token::kPercent ? "%" : t.text;
    }
  }
  return out;
}

std::string FormatSection(double value, const std::vector<Token>& tokens, bool date1904) {
  bool date = false, digits = false, general = false, exp = false, slash = false;
  int percents = 0;
  for (const Token& t : tokens) {
    date = date || t.kind == Token::kDate || t.kind == Token::kAmPm;
    digits = digits || t.kind == Token::kDigit;
    general = general || t.kind == Token::kGeneral;
    exp = exp || t.kind == Token::kExp;
    slash = slash || t.kind == Token::kSlash;
    percents += t.kind == Token::kPercent;
  }
  if (date) {
    if (value < 0 || value > 2958465.99999) return FormatGeneral(value);
    return FormatDate(value, tokens, date1904);
  }
  for (int i = 0; i < percents; ++i) value *= 100;
  if (!digits) {
    std::string out;
    for (const Token& t : tokens) {
      if (t.kind == Token::kGeneral || t.kind == Token::kAt)
        out += FormatGeneral(value);
      else if (t.kind != Token::kComma)
        out += t.text;
    }
    return general || !out.empty() ? out : FormatGeneral(value);
  }
  if (exp) return FormatScientific(value, tokens);
  if (slash) return FormatFraction(value, tokens);
  return FormatDecimal(value, tokens);
}

}  // namespace

std::string_view BuiltinNumberFormat(uint16_t id) {
  switch (id) {
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 5:
      return "\"$\"#,##0_);(\"$\"#,##0)";
    case 6:
      return "\"$\"#,##0_);[Red](\"$\"#,##0)";
    case 7:
      return "\"$\"#,##0.00_);(\"$\"#,##0.00)";
    case 8:
      return "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 12:
      return "# ?/?";
    case 13:
      return "# ?"
             "?/?"
             "?";  // split: "??/" would read as a trigraph
    case 14:
      return "m/d/yyyy";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return "m/d/yyyy h:mm";
    case 37:
      return "#,##0_);(#,##0)";
    case 38:
      return "#,##0_);[Red](#,##0)";
    case 39:
      return "#,##0.00_);(#,##0.00)";
    case 40:
      return "#,##0.00_);[Red](#,##0.00)";
    case 41:
      return "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)";
    case 42:
      return "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)";
    case 43:
      return "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)";
    case 44:
      return "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      return "mm:ss.0";
    case 48:
      return "##0.0E+0";
    case 49:
      return "@";
    default:
      return "General";
  }
}

std::string FormatGeneral(double value) {
  if (std::isnan(value)) return "#NUM!";
  if (std::isinf(value)) return value > 0 ? "#NUM!" : "-#NUM!";
  if (value == 0) return "0";
  double a = std::fabs(value);
  if (a >= 1e11 || a < 1e-9) {
    std::string s = fmt::format("{:.5E}", value);
    size_t e = s.find('E');
    std::string mantissa = s.substr(0, e);
    if (mantissa.find('.') != std::string::npos) {
      while (mantissa.back() == '0') mantissa.pop_back();
      if (mantissa.back() == '.') mantissa.pop_back();
    }
    return mantissa + s.substr(e);
  }
  int int_digits = a >= 1 ? static_cast<int>(std::floor(std::log10(a))) + 1 : 1;
  int decimals = std::max(0, 10 - int_digits);
  std::string s = fmt::format("{:.{}f}", value, decimals);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string FormatNumber(double value, std::string_view format, bool date1904) {
  if (std::isnan(value) || std::isinf(value)) return FormatGeneral(value);
  if (format.empty() || base::text::ToLowerAscii(format) == "general") return FormatGeneral(value);
  std::vector<std::string_view> sections = SplitSections(format);
  // Text sections (the fourth, or one holding '@' alone) never format numbers.
  std::string_view section = sections[0];
  bool negative_section = false;
  if (value < 0 && sections.size() >= 2) {
    section = sections[1];
    negative_section = true;
  } else if (value == 0 && sections.size() >= 3) {
    section = sections[2];
  }
  std::vector<Token> tokens = Tokenize(section);
  bool date = std::any_of(tokens.begin(), tokens.end(), [](const Token& t) {
    return t.kind == Token::kDate || t.kind == Token::kAmPm;
  });
  if (!date) {
    // Each '%' scales by a hundred after the check above, so a large finite
    // value can end up infinite; the formatters below take finite values only.
    double scaled = value;
    for (const Token& t : tokens) {
      if (t.kind == Token::kPercent) scaled *= 100;
    }
    if (!std::isfinite(scaled)) return FormatGeneral(scaled);
  }
  double shown = negative_section ? -value : value;
  if (!negative_section && value < 0 && !date) {
    std::string text = FormatSection(-value, tokens, date1904);
    bool zero = text.find_first_of("123456789") == std::string::npos;
    return zero ? text : "-" + text;
  }
  return FormatSection(shown, tokens, date1904);
}

}  // namespace engine::docparse::internal
