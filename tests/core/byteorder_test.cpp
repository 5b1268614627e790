/*
 * Checks lowest-byte-first storage: 12345678h is stored as 78 56 34 12, so the word at offset 1 is
 * 3456h.
 */
#include <gtest/gtest.h>
#include "byteorder.h"

TEST(ByteOrder, WordsAndDwordsAreLittleEndian) {
    uint8_t b[8] = {};
    LE_WriteDword(b, 0x12345678u);
    EXPECT_EQ(b[0], 0x78);
    EXPECT_EQ(b[3], 0x12);
    EXPECT_EQ(LE_ReadWord(b + 1), 0x3456);
    LE_WriteQword(b, 0x0102030405060708ull);
    EXPECT_EQ(b[0], 0x08);
    EXPECT_EQ(LE_ReadQword(b), 0x0102030405060708ull);
}
