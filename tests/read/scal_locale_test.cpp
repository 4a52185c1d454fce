// sCAL numbers read the same whatever locale the process has set.
#include "tests/read/stream.h"

#include <clocale>
#include <cstdlib>

using namespace lumora_test;

namespace {

TEST(ScalLocale, DecimalPointIsAlwaysAFullStop) {
    const std::string saved = switch_to_decimal_comma_locale();
    if (saved.empty()) GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::string comma = std::setlocale(LC_NUMERIC, nullptr);
    // The process locale really does read "1.5" differently.
    char *end = nullptr;
    // With a comma as decimal point strtod stops at the full stop and gives 1.0. The value is
    // taken now but checked after the locale is restored.
    double probe = std::strtod("1.5", &end);
    // The sCAL data is a unit byte, "1.5" with its NUL, and "0.25" with the literal's own closing
    // NUL, 10 bytes in all.
    Bytes file = Stream()
                     .signature()
                     .ihdr(1, 1, 8, 0)
                     .chunk("sCAL", bytes_of(std::string("\x02" "1.5\0" "0.25", 10)))
                     .idat()
                     .bytes();
    {
        Session s(file);
        EXPECT_TRUE(s.read_info());
        EXPECT_TRUE(s.cap.warnings.empty()) << s.messages();
        EXPECT_DOUBLE_EQ(s.info->scal_width, 1.5);
        EXPECT_DOUBLE_EQ(s.info->scal_height, 0.25);
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(probe, 1.0) << "locale " << comma;
}

}  // namespace
