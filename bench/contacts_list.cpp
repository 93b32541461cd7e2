// Rebuilding the contacts list for 5,000 friends with mixed Chinese and
// Latin names (sort keys cached per record, as the list keeps them between
// rebuilds; grouped under index letters, row values made) against sorting
// the same names by a precomputed key, in the same run. The first build,
// which transliterates every name once, is measured too.

#include "presentation/FMContactsList.h"
#include "storage/FMUserModel.h"
#include "support/BenchMain.h"

#include <QStringList>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kFriends = 5000;
QString g_root;

// Half Chinese names, half Latin; some remarks, digits and brackets.
FMContactsRows::Users friendsList() {
    static const QStringList family{"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
    static const QStringList given{"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋"};
    static const QStringList latin{"anna", "Bob", "carl", "Dora", "eve", "Frank", "gina", "Hugo", "ivy", "Jack"};
    FMContactsRows::Users out;
    for (int i = 0; i < kFriends; ++i) {
        auto u = std::make_shared<FMUserModel>();
        u->userId = QString::number(40000000 + i);
        u->status = 2;
        if (i % 2) u->setUserNickname(family.at(i % 10) + given.at((i / 10) % 10) + given.at((i / 100) % 10));
        else u->setUserNickname(latin.at(i % 10) + QStringLiteral(" %1").arg(i));
        if (i % 7 == 0) u->remarkName = QStringLiteral("(%1)").arg(latin.at((i / 7) % 10));
        if (i % 97 == 0) u->setUserNickname(QString::number(i));
        out << u;
    }
    return out;
}

void BM_ContactsList_Rebuild(benchmark::State& state) {
    const auto friends = friendsList();
    FMContactsSort::KeyCache keys;
    FMContactsRows::arrange({}, friends, keys, 0); // the list's first build
    for (auto _ : state) {
        auto rows = FMContactsRows::arrange({}, friends, keys, 0);
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kFriends);
}

void BM_ContactsList_FirstBuild(benchmark::State& state) {
    const auto friends = friendsList();
    for (auto _ : state) {
        FMContactsSort::KeyCache keys;
        auto rows = FMContactsRows::arrange({}, friends, keys, 0);
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kFriends);
}

// The reference: the same records sorted by a key computed beforehand.
void BM_ContactsList_SortByPrecomputedKey(benchmark::State& state) {
    const auto friends = friendsList();
    struct Keyed { QString key; const FMUserModel* user; };
    std::vector<Keyed> keyed;
    for (const auto& u : friends)
        keyed.push_back({FMContactsSort::sortKey(FMContactsSort::cleanName(u->showNickName())), u.get()});
    for (auto _ : state) {
        auto sorted = keyed;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(sorted);
    }
    state.SetItemsProcessed(state.iterations() * kFriends);
}

} // namespace

BENCHMARK(BM_ContactsList_SortByPrecomputedKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsList_Rebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsList_FirstBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) { return runBenchmarksInTempHome(argc, argv, g_root); }
