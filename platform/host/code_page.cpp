// The ANSI code page. The program's texts are Shift-JIS, and Windows runs it in code page 932,
// so the stand-in's ANSI functions treat their bytes as code page 932 too.
#include "platform/host/host_state.h"

namespace host
{

bool IsLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

} // namespace host

UINT WINAPI GetACP()
{
    return 932;
}

BOOL WINAPI IsDBCSLeadByte(BYTE testChar)
{
    return host::IsLeadByte(testChar) ? TRUE : FALSE;
}
