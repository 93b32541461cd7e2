// The multiple friend picker's search over 1,000 friends, one filter per
// keystroke of a typed query (nickname, remark and their cached pinyin,
// the two row lists rebuilt), against a plain substring filter over the
// same nicknames, in the same run.

#include "presentation/FMFriendPickers.h"
#include "storage/FMUserModel.h"
#include "support/BenchMain.h"

#include <QStringList>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kFriends = 1000;
QString g_root;

QList<std::shared_ptr<FMUserModel>> friendsList() {
    static const QStringList family{"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
    static const QStringList given{"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋"};
    static const QStringList latin{"anna", "Bob", "carl", "Dora", "eve", "Frank", "gina", "Hugo", "ivy", "Jack"};
    QList<std::shared_ptr<FMUserModel>> out;
    for (int i = 0; i < kFriends; ++i) {
        auto u = std::make_shared<FMUserModel>();
        u->userId = QString::number(41000000 + i);
        if (i % 2) u->setUserNickname(family.at(i % 10) + given.at((i / 10) % 10) + given.at((i / 100) % 10));
        else u->setUserNickname(latin.at(i % 10) + QStringLiteral(" %1").arg(i));
        if (i % 7 == 0) u->remarkName = latin.at((i / 7) % 10);
        out << u;
    }
    return out;
}

// The keystrokes of "zhang w", then deleting back to empty.
QStringList keystrokes() {
    const QString typed = QStringLiteral("zhang w");
    QStringList out;
    for (int i = 1; i <= typed.size(); ++i) out << typed.left(i);
    for (int i = typed.size() - 1; i >= 0; --i) out << typed.left(i);
    return out;
}

void BM_Picker_FilterPerKeystroke(benchmark::State& state) {
    FMMultipleFriendPick::Options o;
    o.candidates = friendsList();
    FMMultipleFriendPick pick(o);
    pick.load(); // works out the pinyin once
    const QStringList keys = keystrokes();
    for (auto _ : state) {
        for (const QString& k : keys) pick.setSearchText(k);
        benchmark::DoNotOptimize(pick.listModel()->rowCount());
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

// The reference: each keystroke filters the nicknames by a plain substring test.
void BM_Picker_PlainSubstringFilter(benchmark::State& state) {
    const auto friends = friendsList();
    std::vector<QString> names;
    for (const auto& u : friends) names.push_back(u->userNickname());
    const QStringList keys = keystrokes();
    for (auto _ : state) {
        for (const QString& k : keys) {
            const QString lowered = k.toLower();
            QStringList shown;
            for (const QString& n : names)
                if (n.contains(lowered)) shown << n;
            benchmark::DoNotOptimize(shown);
        }
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

} // namespace

BENCHMARK(BM_Picker_PlainSubstringFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picker_FilterPerKeystroke)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return runBenchmarksInTempHome(argc, argv, g_root); }
