// The WMI query reader and LIKE matching, and the object text written for any values.
#include "FuzzInput.h"
#include "OrvWmiU.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw::fuzz::Pieces pieces(data, size);
    const QString query = pieces.NextText();
    const QString value = pieces.NextText();
    const QString pattern = pieces.NextText();
    tw::wql::Parse(query);
    if (tw::wql::Like(value, QStringLiteral("%")) != true)
        tw::fuzz::Fail("% does not match everything", value);
    tw::wql::Like(value, pattern);
    const QStringList text = tw::wql::ObjectText(QStringLiteral("Win32_PnPEntity"),
                                                 {{QStringLiteral("Caption"), value}});
    if (text.size() < 4)
        tw::fuzz::Fail("object text too short");
    return 0;
}
