#pragma once

// The hexadecimal digits the program writes, upper case.
inline constexpr char HexDigits[] = "0123456789ABCDEF";

// The value of a hexadecimal digit of either case, or -1 for any other
// character.
constexpr int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}
