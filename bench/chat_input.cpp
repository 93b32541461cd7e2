// The chat input's two hot paths against references in the same run:
//  - emoji rendering of 10,000 texts of 200 characters with 10 tokens each
//    (FMEmojiManager::getFaceStringWithString, one pass with the table's
//    token index) against replacing each table row's token in turn
//    (a find per row, its first occurrence replaced while any is left);
//  - the mention filter over 2,000 members per keystroke
//    (FMMentionListModel::updateMemberList: name or first-character pinyin,
//    rows and width) against a plain case-insensitive substring filter
//    over the names.
// Prints the ratios to the references (CPU time).

#include "foundation/JXConstant.h"
#include "presentation/FMEmojiManager.h"
#include "presentation/FMMentionList.h"

#include "support/RatioReporter.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Each of the 10,000 texts holds ten tokens from the emoji table. kTextLength is a minimum, not a
// cap: a short text is padded up to it, and a longer one stays as it is.
constexpr int kTexts = 10000;
constexpr int kTextLength = 200;
constexpr int kTokensPerText = 10;
constexpr int kMembers = 2000;

// The constants database's table, or one of its size made up.
const FMEmojiManager& emojiTable() {
    // Built on the first call and then shared, so reading the constants stays outside the timed
    // loops as long as a benchmark calls this before its loop.
    static FMEmojiManager table = [] {
        QList<FMEmojiManager::Row> rows;
        for (const QVariant& v : JXConstant::sharedInstance()->emojiArray()) {
            const QVariantMap m = v.toMap();
            rows << FMEmojiManager::Row{m.value("filename").toString(), m.value("english").toString(), {}};
        }
        // The made-up rows run from "face 0" to "face 199". They also keep the table from being
        // empty, which texts() relies on when it picks a random row.
        if (rows.isEmpty())
            for (int i = 0; i < 200; ++i) rows << FMEmojiManager::Row{QString("e%1.png").arg(i), QString("face %1").arg(i), {}};
        return FMEmojiManager(rows, "/emoji");
    }();
    return table;
}

const QStringList& texts() {
    static const QStringList all = [] {
        // The fixed seed gives the same token choices on every run with the same table, so runs
        // can be compared.
        QRandomGenerator random(45);
        const auto& rows = emojiTable().faceStrArr();
        QStringList out;
        for (int t = 0; t < kTexts; ++t) {
            QString s;
            for (int k = 0; k < kTokensPerText; ++k) {
                // Eleven characters of plain text stand before each token, so ten rounds give 110
                // characters plus the tokens themselves.
                s += QStringLiteral("some words ");
                s += FMEmojiManager::tokenOf(rows.at(random.bounded(int(rows.size()))));
            }
            while (s.size() < kTextLength) s += QLatin1Char('x');
            out << s;
        }
        return out;
    }();
    return all;
}

// The reference: each row's token replaced in turn while the text holds it.
FMAttributedString replacePerEmoji(const FMEmojiManager& table, const QString& text) {
    // Positions in objects always refer to s as it stands now, so every replacement has to correct
    // the ones recorded earlier.
    QString s = text;
    QList<QPair<qsizetype, QString>> objects; // position in s, token
    for (const auto& row : table.faceStrArr()) {
        if (row.english.isEmpty()) continue;
        const QString token = FMEmojiManager::tokenOf(row);
        qsizetype at;
        // The search starts again at the beginning after each replacement. Every round removes one
        // occurrence of the token, and the loop ends when none is left.
        while ((at = s.indexOf(token)) >= 0) {
            s.replace(at, token.size(), QChar(0xFFFC));
            // The text shrinks by all but one of the token's characters, so objects to the right
            // move left by that much. With an 8-character token replaced at 11, an object recorded
            // at 30 moves to 23.
            for (auto& o : objects)
                if (o.first > at) o.first -= token.size() - 1;
            objects << qMakePair(at, token);
        }
    }
    // Objects were collected in table order. The runs below are cut from left to right, so they
    // need text order; the pair compares by position first.
    std::sort(objects.begin(), objects.end());
    FMAttributedString out;
    qsizetype done = 0;
    for (const auto& [at, token] : objects) {
        // Two tokens side by side leave nothing between them, and the test avoids an empty run
        // there.
        if (at > done) out.append(FMAttributedRun{s.mid(done, at - done), std::nullopt, {}});
        FMTextAttachment a;
        a.imagePath = table.imagePathOfToken(token);
        a.size = {20, 20};
        a.baselineOffset = -5;
        a.token = token;
        out.append(FMAttributedRun{QString(QChar(0xFFFC)), a, {}});
        // Every object now takes up exactly one character of s, whatever the length of its token.
        done = at + 1;
    }
    if (done < s.size()) out.append(FMAttributedRun{s.mid(done), std::nullopt, {}});
    return out;
}

// Argument 0 times the manager's single pass and argument 1 the row-by-row reference, both over
// the same texts. One iteration renders all 10,000. The comparison of the two runs before the loop
// and is not timed.
void BM_EmojiRender(benchmark::State& state) {
    const FMEmojiManager& table = emojiTable();
    const QStringList& all = texts();
    const bool onePass = state.range(0) == 0;
    // Both give the same result.
    if (onePass && table.getFaceStringWithString(all.first()).string() !=
                       replacePerEmoji(table, all.first()).string())
        state.SkipWithError("the two renderings differ");
    for (auto _ : state) {
        // Summing the run counts gives the compiler a result it has to produce, so the rendering
        // can't be dropped.
        qsizetype runs = 0;
        for (const QString& t : all)
            runs += (onePass ? table.getFaceStringWithString(t) : replacePerEmoji(table, t)).runs().size();
        benchmark::DoNotOptimize(runs);
    }
    state.SetLabel(onePass ? "one pass" : "per-emoji replace (reference)");
}

// Every third member has a Latin name with its number, the others a three-character Chinese name.
// For example, 0 is "alice0", 3 is "dave3", and 1 takes family character 1 and given characters 0
// and 1. The list is built once; later calls return a cheap, implicitly shared copy.
QList<FMMentionListModel::Member> members() {
    static const QList<FMMentionListModel::Member> all = [] {
        const QString family = QString::fromUtf8("张王李赵刘陈杨黄周吴");
        const QString given = QString::fromUtf8("伟芳娜敏静丽强磊军洋");
        const char* latin[] = {"alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi"};
        QList<FMMentionListModel::Member> out;
        for (int i = 0; i < kMembers; ++i) {
            QString name = i % 3 == 0 ? QString::fromLatin1(latin[i % 8]) + QString::number(i)
                                      : QString(family.at(i % 10)) + given.at((i / 10) % 10) + given.at(i % 7);
            out << FMMentionListModel::Member{QString::number(100000 + i), name};
        }
        return out;
    }();
    return all;
}

// Two names typed letter by letter, one Chinese character and a digit. No Latin name here contains
// a "z", so the first three keywords match nothing in the substring reference and can only match
// by pinyin in the mention list.
const QStringList kKeystrokes{"z", "zh", "zha", QString::fromUtf8("张"), "a", "al", "ali", "1"};

void BM_MentionFilter(benchmark::State& state) {
    const bool model = state.range(0) == 0;
    // The callback ignores its argument and answers the same 2,000 members for whatever room is
    // asked for.
    FMMentionListModel list("me", [](const QString&) { return members(); });
    list.setRoom("room-0000000001", "group");
    QStringList names;
    for (const auto& m : members()) names << m.name;
    // One iteration covers all eight keystrokes, so the reported time is for the whole sequence
    // and not for a single key.
    for (auto _ : state) {
        for (const QString& keyword : kKeystrokes) {
            if (model) {
                list.updateMemberList(keyword);
                benchmark::DoNotOptimize(list.rowCount());
            } else {
                QStringList shown;
                for (const QString& n : names)
                    if (n.contains(keyword, Qt::CaseInsensitive)) shown << n;
                benchmark::DoNotOptimize(shown.size());
            }
        }
    }
    state.SetLabel(model ? "mention list" : "case-insensitive substring (reference)");
}

} // namespace

// The arguments become the "/0" and "/1" suffixes that main looks up by name, so a change here
// must be made there too.
BENCHMARK(BM_EmojiRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MentionFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto time = [&](const char* name) { return reporter.time(name); };
    // This ratio is reference over one pass, so a larger figure is better. The test on the divisor
    // drops the line when there is no time for it.
    if (time("BM_EmojiRender/0") > 0)
        std::printf("emoji rendering (CPU time): per-emoji replace / one pass %.1fx (%d table rows)\n",
                    time("BM_EmojiRender/1") / time("BM_EmojiRender/0"), int(emojiTable().faceStrArr().size()));
    // Here the ratio is the other way round: mention list over reference, so a larger figure means
    // a slower list.
    if (time("BM_MentionFilter/1") > 0)
        std::printf("mention filter (CPU time): mention list / substring filter %.2fx (%d members, %d keystrokes)\n",
                    time("BM_MentionFilter/0") / time("BM_MentionFilter/1"), kMembers, int(kKeystrokes.size()));
    return 0;
}
