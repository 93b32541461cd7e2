// The record's JSON and history decoders fed arbitrary JSON text: no crash,
// and the record's JSON form reads back to the same JSON form once settled.
#include "foundation/FMString.h"
#include "storage/JXMessageObject.h"

#include <QCoreApplication>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    QCoreApplication::setOrganizationName("quib-fuzz");
    QCoreApplication::setApplicationName("quib-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QVariantMap map = FMString::fm_JSONValue(text).toMap();

    JXMessageObject history;
    history.fromDictionary(map);
    (void)history.sessionId();

    JXMessageObject stored;
    stored.setFromJSON(map);
    // A field absent in the input comes back with its creation value, so the
    // form settles after one trip; from then on it must stay the same.
    JXMessageObject once;
    once.setFromJSON(stored.toJSONMap());
    const QVariantMap form = once.toJSONMap();
    JXMessageObject twice;
    twice.setFromJSON(form);
    if (twice.toJSONMap() != form) std::abort();

    auto copy = stored.copyModel();
    copy->copy(history);
    (void)copy->fm_modelToJSONString();
    return 0;
}
