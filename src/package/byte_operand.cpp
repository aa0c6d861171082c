// The bytes of a Tcl value given as bytes (see byte_operand.h).
#include "package/byte_operand.h"

namespace morvane {

const unsigned char* ByteOperand(Tcl_Interp* interp, Tcl_Obj* text, std::size_t* length) {
  static const Tcl_ObjType* const byteArrayType = Tcl_GetObjType("bytearray");
  // A byte array without a string form holds nothing but bytes and skips the scan; a value that
  // has a string form is checked through it, whatever its type.
  if (text->typePtr != byteArrayType || text->bytes != nullptr) {
    Tcl_Size textLength = 0;
    const char* utf = Tcl_GetStringFromObj(text, &textLength);
    Tcl_Size characters = 0;
    for (Tcl_Size at = 0; at < textLength; ++at) {
      const auto byte = static_cast<unsigned char>(utf[at]);
      // In Tcl's UTF-8 the characters up to U+00FF start with a byte below 0xC4.
      if (byte >= 0xC4) {
        Tcl_UniChar character = 0;
        Tcl_UtfToUniChar(utf + at, &character);
        Tcl_SetObjResult(interp,
                         Tcl_ObjPrintf("expected byte sequence but character %lld was '%.*s' "
                                       "(U+%06X)",
                                       static_cast<long long>(characters),
                                       static_cast<int>(Tcl_UtfNext(utf + at) - (utf + at)),
                                       utf + at, static_cast<unsigned>(character)));
        Tcl_SetErrorCode(interp, "TCL", "VALUE", "BYTES", nullptr);
        // *length is not written on this path, so a caller must test the pointer before reading
        // it.
        return nullptr;
      }
      // Continuation bytes (10xxxxxx) are not counted, so the reported position is a zero-based
      // character index: for C3 A9 E2 82 AC the error names character 1, not byte 2.
      if ((byte & 0xC0) != 0x80) ++characters;
    }
  }
  Tcl_Size byteLength = 0;
  // The bytes belong to text: the caller must not free them, and they last only while text keeps
  // its byte array form.
  const unsigned char* bytes = Tcl_GetByteArrayFromObj(text, &byteLength);
  *length = static_cast<std::size_t>(byteLength);
  return bytes;
}

}  // namespace morvane
