import { describe, expect, it } from "vitest";
import { applyLanguage } from "../i18n/language";
import { errorText } from "./errors";

describe("errorText", () => {
  it.each([
    [
      "a command error shows its message without the code",
      { code: "not_found", message: "note not found" },
      "note not found",
    ],
    [
      "a plain text from the shell shows as it is",
      "Command plugin:window|show not allowed by ACL",
      "Command plugin:window|show not allowed by ACL",
    ],
    ["a message that is no text is converted", { code: "internal", message: 42 }, "42"],
    ["an object without a message is converted whole", { code: "internal" }, "[object Object]"],
    ["null is converted", null, "null"],
    ["an Error shows its message", new Error("boom"), "boom"],
  ])("%s", (_name, failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});

// A command error's reason in the page's language, with the values it names; the native message
// (its English detail) is not shown.
const refused = (reason: string, values: Record<string, unknown> = {}) => ({
  code: "invalid",
  message: "the native side's English detail",
  reason,
  values,
});

describe("errorText of a reason", () => {
  it.each([
    ["en", refused("not_a_version", { version: "1..2" }), "“1..2” is not a version."],
    ["ru", refused("not_a_version", { version: "1..2" }), "«1..2» — не версия."],
    ["en", refused("not_installed", { version: "v18.19.0" }), "v18.19.0 is not installed."],
    ["ja", refused("not_installed", { version: "v18.19.0" }), "v18.19.0 はインストールされていません。"],
    ["en", refused("is_default"), "This is the default version; choose another default first."],
    ["ru", refused("is_default"), "Это версия по умолчанию; сначала сделайте по умолчанию другую."],
    ["en", refused("job_running"), "Another version change is still running."],
    ["fr", refused("job_running"), "Un autre changement de version est encore en cours."],
    [
      "en",
      refused("no_manager", { name: "Ruby" }),
      "No version manager that Corvantis supports manages Ruby on this computer.",
    ],
    [
      "es",
      refused("no_manager", { name: "Ruby" }),
      "En este equipo ningún gestor de versiones compatible con Corvantis gestiona Ruby.",
    ],
    [
      "en",
      refused("no_in_place_update", { manager: "nvm", version: "20.11.1" }),
      "nvm cannot update 20.11.1 in place.",
    ],
    ["zh", refused("no_in_place_update", { manager: "nvm", version: "20.11.1" }), "nvm 无法就地更新 20.11.1。"],
    ["en", refused("not_a_folder", { folder: "~/site.txt" }), "~/site.txt is not a folder."],
    ["pt", refused("not_a_folder", { folder: "~/site.txt" }), "~/site.txt não é uma pasta."],
    ["en", refused("manager_present"), "mise is already installed."],
    ["id", refused("manager_present"), "mise sudah terpasang."],
    ["en", refused("manager_unsupported"), "Corvantis cannot install mise on this platform."],
    ["hi", refused("manager_unsupported"), "Corvantis इस प्लैटफ़ॉर्म पर mise इंस्टॉल नहीं कर सकता।"],
    [
      "en",
      refused("shell_unsupported", { shell: "fish" }),
      "Corvantis can set up only bash and zsh; your shell is fish.",
    ],
    [
      "ru",
      refused("shell_unsupported", { shell: "fish" }),
      "Corvantis умеет настраивать только bash и zsh; ваша оболочка — fish.",
    ],
    [
      "en",
      refused("unsafe_line"),
      "Nothing was written: the path holds a character that a shell line cannot carry safely (a quote, $, ` or \\).",
    ],
    [
      "vi",
      refused("unsafe_line"),
      "Chưa ghi gì cả: đường dẫn chứa một ký tự mà dòng lệnh shell không thể mang an toàn (dấu nháy, $, ` hoặc \\).",
    ],
    [
      "en",
      refused("open_failed", { address: "http://localhost:5173" }),
      "http://localhost:5173 could not be opened in a browser.",
    ],
    ["ar", refused("open_failed", { address: "http://localhost:5173" }), "تعذّر فتح http://localhost:5173 في متصفح."],
    ["bn", refused("open_failed", { address: "http://localhost:5173" }), "http://localhost:5173 ব্রাউজারে খোলা গেল না।"],
    [
      "en",
      refused("foreign_path_record", { file: "~/.config/environment.d/60-corvantis-path.conf" }),
      "~/.config/environment.d/60-corvantis-path.conf holds more than the one PATH line Corvantis writes, so Corvantis leaves it alone.",
    ],
    [
      "ru",
      refused("foreign_path_record", { file: "~/.config/environment.d/60-corvantis-path.conf" }),
      "В ~/.config/environment.d/60-corvantis-path.conf есть не только та строка PATH, которую пишет Corvantis, поэтому Corvantis его не трогает.",
    ],
    [
      "en",
      refused("unsafe_path_folder", { file: "the user PATH" }),
      'Nothing was written: a folder holds a character that the user PATH cannot carry ($, \\, ", : or a line break).',
    ],
    [
      "en",
      refused("hotkey_taken", { accel: "Super+Alt+K" }),
      "Super+Alt+K is taken by another program; choose another combination.",
    ],
    ["zh", refused("hotkey_taken", { accel: "Super+Alt+K" }), "Super+Alt+K 已被另一个程序占用；请选择其他组合。"],
    [
      "en",
      refused("sync_service_failed"),
      "The sync service refused the request or gave an answer Corvantis cannot read. The details are in the log.",
    ],
    [
      "ru",
      refused("sync_service_failed"),
      "Служба синхронизации отклонила запрос или дала ответ, который Corvantis не может прочитать. Подробности — в журнале.",
    ],
    [
      "en",
      refused("sync_crypto_failed"),
      "Corvantis could not encrypt or decrypt the synced notes. The details are in the log.",
    ],
    [
      "fr",
      refused("sync_crypto_failed"),
      "Corvantis n’a pas pu chiffrer ou déchiffrer les notes synchronisées. Les détails sont dans le journal.",
    ],
    ["en", refused("short_passphrase", { chars: "8" }), "The passphrase must be at least 8 characters long."],
    ["ru", refused("short_passphrase", { chars: "8" }), "Парольная фраза должна содержать не менее 8 символов."],
    ["en", refused("not_a_sync_code"), "This is not a Corvantis sync code."],
    ["fr", refused("not_a_sync_code"), "Ce n’est pas un code de synchronisation Corvantis."],
    ["en", refused("sync_off"), "Sync is off on this computer."],
    ["ja", refused("sync_off"), "このコンピューターでは同期がオフです。"],
    ["en", refused("sync_not_locked"), "Sync is not waiting to be unlocked."],
    ["es", refused("sync_not_locked"), "La sincronización no está esperando a que se desbloquee."],
    [
      "en",
      refused("sync_code_missing"),
      "The keyring no longer holds this computer's sync code. Turn sync off, then join again with the sync code from another of your computers.",
    ],
    [
      "pt",
      refused("sync_code_missing"),
      "O chaveiro não guarda mais o código de sincronização deste computador. Desligue a sincronização e entre de novo com o código de sincronização de outro dos seus computadores.",
    ],
    [
      "en",
      refused("sync_key_unreadable"),
      "The encryption key that sync keeps in the keyring cannot be read. Turn sync off, then join again with your sync code and passphrase.",
    ],
    [
      "vi",
      refused("sync_key_unreadable"),
      "Không đọc được khóa mã hóa mà đồng bộ lưu trong keyring. Hãy tắt đồng bộ, rồi tham gia lại bằng mã đồng bộ và cụm mật khẩu của bạn.",
    ],
    ["en", refused("files_gone"), "None of these files exists any more."],
    ["hi", refused("files_gone"), "इनमें से कोई भी फ़ाइल अब मौजूद नहीं है।"],
    ["en", refused("picture_gone"), "The picture's file is gone from the clipboard history."],
    ["id", refused("picture_gone"), "Berkas gambar sudah hilang dari riwayat papan klip."],
    [
      "en",
      refused("no_permission"),
      "The system does not allow Corvantis to read or change a file this needs. The details are in the log.",
    ],
    [
      "fr",
      refused("no_permission"),
      "Le système n’autorise pas Corvantis à lire ou à modifier un fichier nécessaire. Les détails sont dans le journal.",
    ],
    [
      "en",
      refused("read_only"),
      "A file this needs is on a read-only disk, so Corvantis cannot change it. The details are in the log.",
    ],
    [
      "ru",
      refused("read_only"),
      "Нужный файл находится на диске только для чтения, поэтому Corvantis не может его изменить. Подробности — в журнале.",
    ],
    ["en", refused("disk_full"), "The disk is full, so Corvantis could not save. Free some space and try again."],
    [
      "ja",
      refused("disk_full"),
      "ディスクがいっぱいのため、Corvantis は保存できませんでした。空き容量を増やしてもう一度お試しください。",
    ],
    ["en", refused("file_missing"), "A file or folder this needs does not exist. The details are in the log."],
    [
      "es",
      refused("file_missing"),
      "No existe un archivo o una carpeta necesarios. Los detalles están en el registro.",
    ],
    ["en", refused("system_failed"), "The system could not carry this out. The details are in the log."],
    ["zh", refused("system_failed"), "系统无法完成此操作。详细信息见日志。"],
    ["en", refused("storage_failed"), "Corvantis could not read or save its data. The details are in the log."],
    ["ar", refused("storage_failed"), "تعذّر على Corvantis قراءة بياناته أو حفظها. التفاصيل في السجل."],
    [
      "en",
      refused("autostart_failed"),
      "Corvantis could not read or change whether it starts when you log in. The details are in the log.",
    ],
    [
      "pt",
      refused("autostart_failed"),
      "O Corvantis não conseguiu ler ou alterar se inicia quando você entra na sessão. Os detalhes estão no registro.",
    ],
    ["en", refused("autostart_unavailable"), "Starting when you log in is not available on this system."],
    ["ja", refused("autostart_unavailable"), "このシステムでは、ログイン時の起動は利用できません。"],
    ["en", refused("note_gone"), "This note no longer exists; it may have been deleted on another device."],
    ["ru", refused("note_gone"), "Этой заметки больше нет; возможно, её удалили на другом устройстве."],
    ["en", refused("note_empty"), "The note is empty, so there is nothing to save."],
    ["vi", refused("note_empty"), "Ghi chú trống nên không có gì để lưu."],
    ["en", refused("entry_gone"), "This entry is no longer in the clipboard history."],
    ["bn", refused("entry_gone"), "এই এন্ট্রিটি আর ক্লিপবোর্ড ইতিহাসে নেই।"],
    [
      "en",
      refused("clipboard_write_failed"),
      "Corvantis could not put this on the clipboard. Try again; the details are in the log.",
    ],
    [
      "fr",
      refused("clipboard_write_failed"),
      "Corvantis n’a pas pu mettre ceci dans le presse-papiers. Réessayez ; les détails sont dans le journal.",
    ],
  ])("in %s: %j", async (code, failure, text) => {
    await applyLanguage(code, code);
    expect(errorText(failure)).toBe(text);
  });

  it.each([
    [
      "a reason of a newer native side shows its message",
      refused("a_newer_reason"),
      "the native side's English detail",
    ],
    [
      "a reason that is no text shows the message",
      { ...refused("is_default"), reason: 7 },
      "the native side's English detail",
    ],
    [
      "values that are no text are left out, their placeholder shown as written",
      refused("not_installed", { version: 7 }),
      "{version} is not installed.",
    ],
    [
      "without values the placeholders stay",
      { code: "invalid", message: "m", reason: "not_a_folder" },
      "{folder} is not a folder.",
    ],
  ])("%s", async (_name, failure, text) => {
    await applyLanguage("en", "en");
    expect(errorText(failure)).toBe(text);
  });
});
