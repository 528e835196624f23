/*
 * Chooses one of three languages from the user's preferences and looks up the installer's wording
 * in it. The enum value of a text is the row number in a constant table, and the language picks
 * the column, so the enum in the header and the table here must change together. Nothing is kept
 * between calls.
 */
#include "InstallerTexts.h"

namespace orbel::installer {

InstallerLanguage installerLanguage(const QStringList& preferredLanguages)
{
    // Only the first preference counts: a list of "fr" then "es" gives English, although Spanish
    // is second. An empty list becomes "en" and so takes the last return.
    const QString first = preferredLanguages.isEmpty() ? QStringLiteral("en") : preferredLanguages.first().toLower();
    // A prefix test on the lower-cased tag, so "ar" and "AR-eg" both match.
    if (first.startsWith(QLatin1String("ar"))) {
        return InstallerLanguage::arabic;
    }
    if (first.startsWith(QLatin1String("es"))) {
        return InstallerLanguage::spanish;
    }
    return InstallerLanguage::english;
}

QString installerText(InstallerText text, InstallerLanguage language)
{
    struct Row
    {
        // The literals are decoded with fromUtf8 below, so the compiler must store them as UTF-8.
        const char* english;
        const char* spanish;
        const char* arabic;
    };
    // In the order of InstallerText. In Arabic the path sits in a
    // left-to-right isolate, so its leading "/" is not moved to its end.
    static const Row rows[] = {
        {"Install OrbelPos", "Instalar OrbelPos", "تثبيت OrbelPos"},
        {"Installer", "Instalador", "مثبّت"},
        {"Welcome to OrbelPos", "Bienvenido a OrbelPos", "مرحباً بك في OrbelPos"},
        {"This assistant installs OrbelPos securely in /opt/OrbelPos.",
         "Este asistente instala OrbelPos de forma segura en /opt/OrbelPos.",
         "سيقوم هذا المساعد بتثبيت OrbelPos بأمان داخل \u2066/opt/OrbelPos\u2069."},
        {"Installed for every user of this computer", "Se instala para todos los usuarios del equipo",
         "يُثبَّت لجميع مستخدمي هذا الجهاز"},
        {"Installation destination: /opt/OrbelPos", "Destino: /opt/OrbelPos", "وجهة التثبيت: \u2066/opt/OrbelPos\u2069"},
        {"Updates replace the previous version safely", "Las actualizaciones reemplazan la versión anterior",
         "يتم تحديث النسخة السابقة بأمان"},
        {"Continue", "Continuar", "متابعة"},
        {"Cancel", "Cancelar", "إلغاء"},
        {"Ready to install", "Listo para instalar", "جاهز للتثبيت"},
        {"OrbelPos will be copied to /opt/OrbelPos. The system may request your administrator password.",
         "OrbelPos se copiará a /opt/OrbelPos. El sistema puede solicitar la contraseña de administrador.",
         "سيتم نسخ OrbelPos إلى \u2066/opt/OrbelPos\u2069. قد يطلب النظام كلمة مرور المسؤول."},
        {"Required space: less than 40 MB", "Espacio requerido: menos de 40 MB", "المساحة المطلوبة: أقل من 40 ميغابايت"},
        {"Install", "Instalar", "تثبيت"},
        {"Back", "Atrás", "رجوع"},
        {"Installing OrbelPos…", "Instalando OrbelPos…", "جارٍ تثبيت OrbelPos…"},
        {"Installation failed: ", "Error de instalación: ", "فشل التثبيت: "},
        {"OrbelPos is ready", "OrbelPos está listo", "OrbelPos جاهز"},
        {"Installation completed successfully in /opt/OrbelPos.",
         "La instalación finalizó correctamente en /opt/OrbelPos.", "اكتمل التثبيت بنجاح داخل \u2066/opt/OrbelPos\u2069."},
        {"Installed and ready to open", "Instalado y listo para abrir", "مثبّت وجاهز للتشغيل"},
        {"Open OrbelPos", "Abrir OrbelPos", "فتح OrbelPos"},
        {"Close", "Cerrar", "إغلاق"},
    };
    // closeButton is 20, so the table must have 21 rows. This catches a missing or extra row, but
    // not two rows in the wrong order, and it needs closeButton to stay the last enumerator.
    static_assert(sizeof rows / sizeof rows[0] == int(InstallerText::closeButton) + 1);
    const Row& row = rows[int(text)];
    // English leaves the switch and shares the return below, so each path out of the function
    // returns a text.
    switch (language) {
    case InstallerLanguage::arabic: return QString::fromUtf8(row.arabic);
    case InstallerLanguage::spanish: return QString::fromUtf8(row.spanish);
    case InstallerLanguage::english: break;
    }
    return QString::fromUtf8(row.english);
}

} // namespace orbel::installer
