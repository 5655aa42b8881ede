#include "engine/docparse/code_page.h"

namespace engine::docparse::internal {

bool CodePageDecoder::IsDoubleByte(int code_page) {
  return code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950 ||
         code_page == 1361;
}

bool CodePageDecoder::IsLeadByte(int code_page, unsigned char b) {
  switch (code_page) {
    case 932:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
      return b >= 0x81 && b <= 0xFE;
    case 1361:
      return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xF9);
    default:
      return false;
  }
}

}  // namespace engine::docparse::internal
