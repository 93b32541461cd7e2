// Text and emoji lookups on the hot path: every text of every screen goes
// through LocalizedWithStr, and rendering a message asks for the emoji list
// once per emoji token. Both must answer from memory; the references run the
// SQLite query each time, as a per-call lookup would.
#include "foundation/JXConstant.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

QStringList sampleKeys() {
    return {QStringLiteral("YESTERDAY"), QStringLiteral("确定"), QStringLiteral("取消"),
            QStringLiteral("JX_OutOfTheGroup"), QStringLiteral("消息免打扰"), QStringLiteral("TimeUtil_Sun"),
            QStringLiteral("发送成功"), QStringLiteral("no such key, shown as itself")};
}

// A message text of 200 emoji tokens with a word between them.
QStringList emojiTokens(const QVariantList& emoji) {
    QStringList tokens;
    for (int i = 0; i < 200; ++i)
        tokens << emoji[i % emoji.size()].toMap().value(QStringLiteral("english")).toString();
    return tokens;
}

void BM_LocalizedWithStr(benchmark::State& state) {
    auto constants = JXConstant::sharedInstance();
    const QStringList keys = sampleKeys();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(constants->LocalizedWithStr(keys[i++ % keys.size()]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalizedWithStr);

// Reference: one prepared query per lookup.
void BM_LocalizedBySqlPerCall_Reference(benchmark::State& state) {
    auto constants = JXConstant::sharedInstance();
    sqlite3* db = constants->openDB();
    const QString sql = QStringLiteral("select \"%1\" from lang where ios=?").arg(constants->sysName());
    const QStringList keys = sampleKeys();
    size_t i = 0;
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
        const QByteArray key = keys[i++ % keys.size()].toUtf8();
        sqlite3_bind_text(stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        QString text = keys[(i - 1) % keys.size()];
        if (sqlite3_step(stmt) == SQLITE_ROW)
            text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalizedBySqlPerCall_Reference);

// Rendering a 200-emoji text: per token, the emoji list is asked for and the
// token's row found (as the text field that renders tokens does).
void BM_Emoji200TokenText(benchmark::State& state) {
    auto constants = JXConstant::sharedInstance();
    const QStringList tokens = emojiTokens(constants->emojiArray());
    for (auto _ : state) {
        int found = 0;
        for (const QString& token : tokens) {
            const QVariantList emoji = constants->emojiArray();
            for (const QVariant& row : emoji) {
                if (row.toMap().value(QStringLiteral("english")).toString() == token) { ++found; break; }
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * tokens.size());
}
BENCHMARK(BM_Emoji200TokenText);

// Reference: the same text with the emoji query run for every token.
void BM_Emoji200TokenTextBySql_Reference(benchmark::State& state) {
    auto constants = JXConstant::sharedInstance();
    sqlite3* db = constants->openDB();
    const QStringList tokens = emojiTokens(constants->emojiArray());
    for (auto _ : state) {
        int found = 0;
        for (const QString& token : tokens) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "select filename,english,chinese from emoji order by id", -1, &stmt, nullptr);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                if (QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))) == token) {
                    ++found;
                    break;
                }
            }
            sqlite3_finalize(stmt);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * tokens.size());
}
BENCHMARK(BM_Emoji200TokenTextBySql_Reference);

// Only the list fetch, per token.
void BM_EmojiArray(benchmark::State& state) {
    auto constants = JXConstant::sharedInstance();
    for (auto _ : state) benchmark::DoNotOptimize(constants->emojiArray());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmojiArray);

// Reference: the emoji query run for every fetch.
void BM_EmojiArrayBySqlPerCall_Reference(benchmark::State& state) {
    sqlite3* db = JXConstant::sharedInstance()->openDB();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "select filename,english,chinese from emoji order by id", -1, &stmt, nullptr);
        QVariantList list;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QVariantMap row;
            row.insert(QStringLiteral("filename"), QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
            row.insert(QStringLiteral("english"), QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))));
            row.insert(QStringLiteral("chinese"), QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2))));
            list << row;
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmojiArrayBySqlPerCall_Reference);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quib-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("quib-bench"));
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings().setValue(QStringLiteral("kLocalLanguage"), QStringLiteral("zh"));
    if (JXConstant::sharedInstance()->emojiArray().isEmpty()) {
        std::fprintf(stderr, "constant.db not found at %s\n", qPrintable(JXConstant::databasePath()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
