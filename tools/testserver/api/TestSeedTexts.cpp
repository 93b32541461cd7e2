/*
 * Builds the seed data afresh on each call and keeps no state: the caller's language goes down to
 * seedText, which picks one of two literals written side by side, so ids, types and amounts are
 * the same in both languages.
 */
#include "api/TestSeedTexts.h"

namespace quibtest {

// The match is exact and case-sensitive: "EN" or "en-US" gives nullopt rather than falling back to
// English.
std::optional<SeedLanguage> seedLanguageNamed(const QString& name) {
    if (name == QLatin1String("en")) return SeedLanguage::English;
    if (name == QLatin1String("zh")) return SeedLanguage::Chinese;
    return std::nullopt;
}

QList<ServiceAccount> serviceAccounts(SeedLanguage l) {
    return {
        {QStringLiteral("10000"), seedText(l, "quib Team", "奎布团队"), seedText(l, "Official team", "官方团队"), true},
        {QStringLiteral("1100"), seedText(l, "Asset assistant", "资产助手"), seedText(l, "Payment notices", "支付通知"),
         true},
        {QStringLiteral("1300"), seedText(l, "quib Flash", "奎布快讯"), seedText(l, "News flash", "快讯"), true},
        {QStringLiteral("1400"), seedText(l, "File transfer", "文件传输助手"), seedText(l, "File transfer", "文件传输"),
         false},
    };
}

QString serviceAccountName(const QString& id, SeedLanguage language) {
    // The list is a temporary that lives until the loop ends, so the name is returned by value.
    for (const ServiceAccount& a : serviceAccounts(language))
        if (a.id == id) return a.name;
    return {};
}

QList<PaymentNotice> demoPaymentNotices(SeedLanguage l) {
    // One text fills both "messageDes" and "desc", so preview and card agree.
    const auto notice = [l](const char* en, const char* zh, double amount, const QString& address) {
        return QJsonObject{{"messageDes", seedText(l, en, zh)},
                           {"desc", seedText(l, en, zh)},
                           {"title", seedText(l, "Amount", "金额")},
                           {"amount", amount},
                           {"coin", "CODE"},
                           {"key1", seedText(l, "Address", "地址")},
                           {"value1", address},
                           {"key2", seedText(l, "Date", "日期")},
                           {"value2", "2026-12-01 10:00"},
                           {"key3", seedText(l, "Status", "状态")},
                           {"value3", seedText(l, "Done", "已完成")}};
    };
    // Both notices carry the same fixed date, so only list position tells which is older.
    return {{86, notice("Red packet refund", "红包退款", 1234.5, QString())},
            {29, notice("Withdrawal", "提现", 0.5, QStringLiteral("0x5f3a"))}};
}

} // namespace quibtest
