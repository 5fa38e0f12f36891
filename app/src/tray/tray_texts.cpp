/*
 * Holds the words that the tray menus and tooltips show, and builds the strings made from them. A
 * template found by tray_text can be copied into a string and passed through fill_placeholder once
 * for each placeholder it holds; usage_bar_text stands apart and draws a percentage as text. The
 * functions share nothing but the constant table, so they need no lock and no order of calls. A
 * new text needs a row with all twelve columns and a larger array size here and in the header.
 */
#include "tray/tray_texts.hpp"

#include <algorithm>
#include <cmath>

namespace cv::app {

// Columns: en, vi, zh, ja, hi, es, fr, ar, bn, ru, pt, id.
// clang-format off
const std::array<TrayTextRow, 35> TRAY_TEXTS = {{
    {"quick-note",
     {"New Quick Note", "Ghi chú nhanh mới", "新建快速笔记", "新しいクイックメモ", "नया क्विक नोट", "Nueva nota rápida", "Nouvelle note rapide", "ملاحظة سريعة جديدة", "নতুন কুইক নোট", "Новая быстрая заметка", "Nova nota rápida", "Catatan cepat baru"}},
    {"notes",
     {"Notes", "Ghi chú", "笔记", "メモ", "नोट्स", "Notas", "Notes", "الملاحظات", "নোট", "Заметки", "Notas", "Catatan"}},
    {"clipboard",
     {"Clipboard History", "Lịch sử clipboard", "剪贴板历史", "クリップボード履歴", "क्लिपबोर्ड इतिहास", "Historial del portapapeles", "Historique du presse-papiers", "سجل الحافظة", "ক্লিপবোর্ড ইতিহাস", "История буфера обмена", "Histórico da área de transferência", "Riwayat clipboard"}},
    {"ports",
     {"Ports", "Cổng", "端口", "ポート", "पोर्ट", "Puertos", "Ports", "المنافذ", "পোর্ট", "Порты", "Portas", "Port"}},
    {"main",
     {"Open Corvantis", "Mở Corvantis", "打开 Corvantis", "Corvantis を開く", "Corvantis खोलें", "Abrir Corvantis", "Ouvrir Corvantis", "فتح Corvantis", "Corvantis খুলুন", "Открыть Corvantis", "Abrir o Corvantis", "Buka Corvantis"}},
    {"quit",
     {"Quit Corvantis", "Thoát Corvantis", "退出 Corvantis", "Corvantis を終了", "Corvantis बंद करें", "Salir de Corvantis", "Quitter Corvantis", "إنهاء Corvantis", "Corvantis বন্ধ করুন", "Выйти из Corvantis", "Sair do Corvantis", "Keluar dari Corvantis"}},
    {"save-clipboard",
     {"Save Clipboard History", "Lưu lịch sử clipboard", "保存剪贴板历史", "クリップボード履歴を保存", "क्लिपबोर्ड इतिहास सहेजें", "Guardar historial del portapapeles", "Enregistrer l’historique du presse-papiers", "حفظ سجل الحافظة", "ক্লিপবোর্ড ইতিহাস সংরক্ষণ", "Сохранять историю буфера обмена", "Salvar histórico da área de transferência", "Simpan riwayat clipboard"}},
    {"update",
     {"Update to {version}…", "Cập nhật lên {version}…", "更新到 {version}…", "{version} にアップデート…", "{version} पर अपडेट करें…", "Actualizar a {version}…", "Mettre à jour vers {version}…", "التحديث إلى {version}…", "{version}-এ আপডেট করুন…", "Обновить до {version}…", "Atualizar para {version}…", "Perbarui ke {version}…"}},
    {"five_hour",
     {"5-hour", "5 giờ", "5 小时", "5 時間", "5 घंटे", "5 horas", "5 heures", "5 ساعات", "5 ঘণ্টা", "5 часов", "5 horas", "5 jam"}},
    {"weekly",
     {"Weekly", "Tuần", "每周", "週間", "साप्ताहिक", "Semanal", "Hebdomadaire", "أسبوعي", "সাপ্তাহিক", "Неделя", "Semanal", "Mingguan"}},
    {"weekly_opus",
     {"Weekly (Opus)", "Tuần (Opus)", "每周 (Opus)", "週間 (Opus)", "साप्ताहिक (Opus)", "Semanal (Opus)", "Hebdomadaire (Opus)", "أسبوعي (Opus)", "সাপ্তাহিক (Opus)", "Неделя (Opus)", "Semanal (Opus)", "Mingguan (Opus)"}},
    {"weekly_sonnet",
     {"Weekly (Sonnet)", "Tuần (Sonnet)", "每周 (Sonnet)", "週間 (Sonnet)", "साप्ताहिक (Sonnet)", "Semanal (Sonnet)", "Hebdomadaire (Sonnet)", "أسبوعي (Sonnet)", "সাপ্তাহিক (Sonnet)", "Неделя (Sonnet)", "Semanal (Sonnet)", "Mingguan (Sonnet)"}},
    {"monthly",
     {"Monthly", "Tháng", "每月", "月間", "मासिक", "Mensual", "Mensuel", "شهري", "মাসিক", "Месяц", "Mensal", "Bulanan"}},
    {"extra",
     {"Extra usage", "Extra usage", "额外用量", "追加利用量", "अतिरिक्त उपयोग", "Uso adicional", "Utilisation supplémentaire", "استخدام إضافي", "অতিরিক্ত ব্যবহার", "Дополнительное использование", "Uso extra", "Penggunaan tambahan"}},
    {"extra_off",
     {"Extra usage: off", "Extra usage: tắt", "额外用量：关闭", "追加利用量：オフ", "अतिरिक्त उपयोग: बंद", "Uso adicional: desactivado", "Utilisation supplémentaire : désactivée", "الاستخدام الإضافي: متوقف", "অতিরিক্ত ব্যবহার: বন্ধ", "Дополнительное использование: выкл.", "Uso extra: desativado", "Penggunaan tambahan: mati"}},
    {"quota_hit",
     {"Last ran out of quota", "Hết quota lần cuối", "上次用完配额", "前回クォータを使い切った時刻", "पिछली बार कोटा खत्म हुआ", "Última vez sin cuota", "Dernier quota épuisé", "آخر نفاد للحصة", "শেষবার কোটা শেষ হয়েছে", "Последний раз лимит исчерпан", "Última vez sem cota", "Terakhir kehabisan kuota"}},
    {"tooltip",
     {"AI usage", "AI usage", "AI 用量", "AI 利用量", "AI उपयोग", "Uso de IA", "Utilisation de l’IA", "استخدام الذكاء الاصطناعي", "AI ব্যবহার", "Использование ИИ", "Uso de IA", "Penggunaan AI"}},
    {"refresh",
     {"Refresh", "Làm mới", "刷新", "更新", "ताज़ा करें", "Actualizar", "Actualiser", "تحديث", "রিফ্রেশ", "Обновить", "Atualizar", "Segarkan"}},
    {"open",
     {"Open AI Usage…", "Mở trang AI…", "打开 AI 用量…", "AI 利用量を開く…", "AI उपयोग खोलें…", "Abrir uso de IA…", "Ouvrir l’utilisation de l’IA…", "فتح استخدام الذكاء الاصطناعي…", "AI ব্যবহার খুলুন…", "Открыть использование ИИ…", "Abrir uso de IA…", "Buka penggunaan AI…"}},
    {"no_percent",
     {"Does not report a quota percentage", "Không cung cấp % hạn mức", "不提供配额百分比", "クォータの割合を報告しません", "कोटा का प्रतिशत नहीं बताता", "No informa el porcentaje de cuota", "N’indique pas le pourcentage de quota", "لا يعرض نسبة الحصة", "কোটার শতাংশ জানায় না", "Не сообщает процент лимита", "Não informa a porcentagem da cota", "Tidak melaporkan persentase kuota"}},
    {"err_rate_limited",
     {"Rate limited by the provider; trying again shortly", "Nhà cung cấp đang giới hạn; sẽ thử lại sớm", "提供方限制了查询频率；稍后重试", "プロバイダーが制限中です。まもなく再試行します", "प्रदाता ने सीमा लगाई है; जल्द फिर कोशिश होगी", "El proveedor limita las consultas; se reintentará pronto", "Le fournisseur limite les requêtes ; nouvel essai bientôt", "المزوّد يحدّ من الطلبات؛ ستُعاد المحاولة قريبًا", "প্রদানকারী সীমা দিয়েছে; শিগগিরই আবার চেষ্টা হবে", "Поставщик ограничил запросы; скоро повторим", "O provedor está limitando; nova tentativa em breve", "Dibatasi penyedia; segera dicoba lagi"}},
    {"err_offline",
     {"Offline; trying again shortly", "Ngoại tuyến; sẽ thử lại sớm", "离线；稍后重试", "オフラインです。まもなく再試行します", "ऑफ़लाइन; जल्द फिर कोशिश होगी", "Sin conexión; se reintentará pronto", "Hors ligne ; nouvel essai bientôt", "غير متصل؛ ستُعاد المحاولة قريبًا", "অফলাইন; শিগগিরই আবার চেষ্টা হবে", "Нет сети; скоро повторим", "Offline; nova tentativa em breve", "Offline; segera dicoba lagi"}},
    {"err_login_expired",
     {"Claude Code login expired", "Phiên đăng nhập Claude Code đã hết hạn", "Claude Code 登录已过期", "Claude Code のログインが期限切れです", "Claude Code लॉगिन की अवधि समाप्त", "La sesión de Claude Code caducó", "La connexion Claude Code a expiré", "انتهت صلاحية تسجيل دخول Claude Code", "Claude Code লগইনের মেয়াদ শেষ", "Вход в Claude Code истёк", "O login do Claude Code expirou", "Login Claude Code kedaluwarsa"}},
    {"err_no_data",
     {"No numbers yet", "Chưa có số liệu", "暂无数据", "まだ数値がありません", "अभी कोई आँकड़े नहीं", "Aún no hay cifras", "Pas encore de chiffres", "لا أرقام بعد", "এখনও কোনো সংখ্যা নেই", "Пока нет данных", "Ainda sem números", "Belum ada angka"}},
    {"resets_in",
     {"resets in {left}", "đặt lại sau {left}", "{left}后重置", "{left}後にリセット", "{left} में रीसेट", "se reinicia en {left}", "réinitialisation dans {left}", "يُعاد ضبطه بعد {left}", "{left} পরে রিসেট", "сброс через {left}", "reinicia em {left}", "diatur ulang dalam {left}"}},
    {"ring",
     {"Track", "Theo dõi", "跟踪", "追跡", "ट्रैक", "Seguir", "Suivre", "تتبُّع", "ট্র্যাক", "Отслеживать", "Acompanhar", "Pantau"}},
    {"ring_auto",
     {"Automatic (highest 5-hour limit)", "Tự động (limit 5 giờ cao nhất)", "自动（最高的 5 小时限额）", "自動（最も高い5時間制限）", "स्वचालित (सबसे ऊँची 5 घंटे की सीमा)", "Automático (límite de 5 horas más alto)", "Automatique (limite de 5 heures la plus haute)", "تلقائي (أعلى حد لـ 5 ساعات)", "স্বয়ংক্রিয় (সর্বোচ্চ ৫ ঘণ্টার সীমা)", "Автоматически (самый высокий 5-часовой лимит)", "Automático (maior limite de 5 horas)", "Otomatis (batas 5 jam tertinggi)"}},
    {"sys_cpu",
     {"CPU", "CPU", "CPU", "CPU", "CPU", "CPU", "CPU", "CPU", "CPU", "CPU", "CPU", "CPU"}},
    {"sys_ram",
     {"RAM", "RAM", "内存", "メモリ", "RAM", "RAM", "RAM", "RAM", "RAM", "ОЗУ", "RAM", "RAM"}},
    {"sys_disk",
     {"Disk", "Ổ đĩa", "磁盘", "ディスク", "डिस्क", "Disco", "Disque", "القرص", "ডিস্ক", "Диск", "Disco", "Disk"}},
    {"sys_cores",
     {"{n} cores", "{n} nhân", "{n} 核", "{n} コア", "{n} कोर", "{n} núcleos", "{n} cœurs", "{n} أنوية", "{n}টি কোর", "Ядер: {n}", "{n} núcleos", "{n} inti"}},
    {"sys_open",
     {"Open System…", "Mở trang Hệ thống…", "打开系统…", "システムを開く…", "सिस्टम खोलें…", "Abrir Sistema…", "Ouvrir Système…", "فتح النظام…", "সিস্টেম খুলুন…", "Открыть «Система»…", "Abrir Sistema…", "Buka Sistem…"}},
    {"dur_m",
     {"{m}m", "{m} phút", "{m} 分", "{m} 分", "{m} मि", "{m} min", "{m} min", "{m} دقيقة", "{m} মি", "{m} мин", "{m} min", "{m} m"}},
    {"dur_hm",
     {"{h}h {m}m", "{h} giờ {m} phút", "{h} 小时 {m} 分", "{h} 時間 {m} 分", "{h} घं {m} मि", "{h} h {m} min", "{h} h {m}", "{h} ساعة و{m} دقيقة", "{h} ঘ {m} মি", "{h} ч {m} мин", "{h} h {m} min", "{h} j {m} m"}},
    {"dur_dh",
     {"{d}d {h}h", "{d} ngày {h} giờ", "{d} 天 {h} 小时", "{d} 日 {h} 時間", "{d} दिन {h} घं", "{d} d {h} h", "{d} j {h} h", "{d} يوم و{h} ساعة", "{d} দিন {h} ঘ", "{d} д {h} ч", "{d} d {h} h", "{d} h {h} j"}},
}};
// clang-format on

std::string_view tray_text(records::Language language, std::string_view key) {
  // The scan stops at the first row whose key is equal, so a second row with the same key would
  // never be reached. The language's numeric value is the column index, so the enumerators of
  // records::Language must keep the column order and count from 0 to 11: with a value of 1,
  // "ports" gives the second column, "Cổng". A column left out at the end of a row still compiles
  // and yields an empty text.
  for (const auto& row : TRAY_TEXTS)
    if (row.key == key) return row.texts[static_cast<std::size_t>(language)];
  // An unknown key gives an empty view and no error, so a misspelt key shows up as a blank text. A
  // found text views a string literal, which lives as long as the program, so a caller may keep
  // the view without copying it.
  return {};
}

// The text is taken by value and edited in place. One call fills one placeholder: "{h}h {m}m" with
// "{h}" and "2" becomes "2h {m}m", and a second call with "{m}" and "15" makes "2h 15m". A value
// that itself contains a placeholder filled by a later call would be expanded by that call.
std::string fill_placeholder(std::string text, std::string_view placeholder, std::string_view value) {
  // The search resumes behind the value just inserted, so a value that contains the placeholder is
  // not expanded again and the loop ends. The step uses the value's length because the text has
  // already changed: after "{h}" at 0 gives way to "2", the next search starts at 1. The
  // placeholder must not be empty, as an empty one is found at every position.
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

// One block stands for 4 percent, so the bar is coarse: 1 percent gives 0.25 and shows no full
// block, while 99 percent gives 24.75 and already shows all 25.
std::string usage_bar_text(double percent) {
  // NaN has to be caught before the clamp: comparisons with NaN are false, so std::clamp would
  // hand it through, and converting it to int below is undefined. Infinities need no test of their
  // own, as the clamp turns them into 0 or 100.
  const double clamped = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
  // Halves round away from zero: 50 percent gives 12.5 and so 13 full blocks. The clamp keeps the
  // result within 0 to 25.
  const auto used = static_cast<int>(std::round(clamped / 100.0 * 25.0));
  std::string bar;
  // The loop appends 25 blocks whatever the load, so bars have the same number of characters. Both
  // characters take three bytes in UTF-8, which makes the string 75 bytes long: its size() is no
  // count of blocks.
  for (int i = 0; i < 25; ++i) bar += i < used ? "\u2583" : "\u2581";
  return bar;
}

}  // namespace cv::app
