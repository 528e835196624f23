/*
 * Holds the built-in manual as two constant tables, one with id, title and icon and one with the
 * long texts, and joins them by id into a list of HelpArticle. The first call to all() runs
 * buildTable(), which takes the rows in order, turns the UTF-8 literals into QString and fills in
 * the web site's name and address through withSite(). The result is kept for the rest of the run.
 * HelpController searches and hands out these finished articles, so it deals with the filled-in
 * text and not with placeholders.
 */
#include "HelpArticle.h"

#include "MakerSite.h"

namespace {

// One heading of the manual. The members are plain pointers to string literals, which live as long
// as the program, so nothing here owns or frees memory. The table fills them by position, so their
// order matters: a title and an icon that changed places would still compile.
struct Row
{
    // Joins the row to its text and travels on as HelpArticle::id, where it is compared exactly,
    // case included. It must be unique: with two rows of the same id, HelpController::current()
    // would return the first match whichever of them the user picked.
    const char* id;
    // May hold a site placeholder, as the last row does. The id and the icon may not, since
    // buildTable() passes only titles and texts through withSite().
    const char* title;
    const char* icon;
};

// The row order is the order of the list and also decides which article is picked when the chosen
// one drops out of a search: the first hit. For "yappy" that is "pos", whose text mentions it, and
// not "yappy" itself, one row later. Two ids are used elsewhere: "start" is the selection a new
// HelpController begins with, and "web" is the article that shows the button to the site. Renaming
// either here means changing it there too.
const Row kRows[] = {
    {"start", "Primeros pasos", "flag.fill"},
    {"pos", "Punto de venta", "cart.fill"},
    {"yappy", "Pago Yappy", "iphone.radiowaves.left.and.right"},
    {"sales", "Ventas y documentos", "doc.text.fill"},
    {"pay", "Cobros y cambio", "banknote.fill"},
    {"purchases", "Compras", "shippingbox.fill"},
    {"expenses", "Gastos", "creditcard.fill"},
    {"repair", "Reparación", "wrench.and.screwdriver.fill"},
    {"products", "Productos", "cube.box.fill"},
    {"contacts", "Contactos", "person.2.fill"},
    {"reports", "Informes", "chart.bar.doc.horizontal.fill"},
    {"print", "Impresión", "printer.fill"},
    {"sync", "Sincronización y sin Internet", "arrow.triangle.2.circlepath"},
    {"attach", "Fotos y PDF (QR)", "qrcode"},
    {"perms", "Permisos y roles", "lock.shield.fill"},
    {"fiscal", "Facturación electrónica", "building.columns.fill"},
    {"shortcuts", "Atajos de teclado", "keyboard.fill"},
    {"account", "Cuenta y sucursal", "person.crop.circle.fill"},
    {"theme", "Tema y color", "paintpalette.fill"},
    {"problems", "Problemas frecuentes", "exclamationmark.triangle.fill"},
    {"web", "{site} y este equipo", "globe"},
};

// The long text of one article. It is found by id and not by position, so the two tables need not
// be in the same order. An entry whose id matches no row is never shown.
struct Body
{
    const char* id;
    // Made of adjacent literals that the compiler joins into one, so every line break has to be
    // written out as an escape; a source line that ends without it runs straight on into the next.
    const char* text;
};

// "{site}" stands for the web site's domain, "{siteAddress}" for its address.
const Body kBodies[] = {
    {"start",
     "Vincule este equipo a su negocio en {site}.\n"
     "\n"
     "1. En el navegador abra su cuenta (esquina superior derecha).\n"
     "2. Elija Acceso API móvil.\n"
     "3. Seleccione el empleado y pulse Regenerar si hace falta.\n"
     "4. Pulse Copiar código de acceso o capture el QR.\n"
     "5. En OrbelPos pegue el código o seleccione la imagen del QR, luego Continuar.\n"
     "\n"
     "Si este equipo ya está vinculado, use «Usar el acceso ya vinculado». Puede iniciar sesión con su usuario y su contraseña API.\n"
     "\n"
     "OrbelPos es el escritorio nativo de {site}: punto de venta, ventas, compras, gastos, reparación, productos, contactos e informes, con trabajo en línea y sin Internet."},
    {"pos",
     "Busque por nombre o SKU. Escriba 3*SKU para añadir tres unidades de una vez.\n"
     "\n"
     "• Pulse un producto para cargarlo al carrito.\n"
     "• + / − cambia la cantidad.\n"
     "• El lápiz de la línea abre precio, descuento de línea, garantía y comentario (si su rol lo permite).\n"
     "• Cliente: busque o cree uno (Nuevo) si tiene permiso.\n"
     "• Reparación: puede facturar una hoja de trabajo desde el POS.\n"
     "• Comisionista, mesa y personal aparecen cuando el negocio los usa.\n"
     "\n"
     "Acciones inferiores:\n"
     "• Efectivo — cobra el total. Los chips Exacto / $5 / $20… rellenan el recibido.\n"
     "• Tarjeta y Yappy — métodos de pago del negocio.\n"
     "• Varios pagos — divide efectivo, tarjeta y otros.\n"
     "• Borrador, Cotización y Suspender — guardan sin cerrar la venta.\n"
     "• Mantenidas — recupera ventas suspendidas.\n"
     "• Última — reimprime el último ticket.\n"
     "• Fiscal — cola de facturación electrónica si está activa.\n"
     "• Cancelar — vacía el carrito (pide confirmación si hay líneas)."},
    {"yappy",
     "Yappy necesita Internet.\n"
     "\n"
     "1. Pulse Yappy.\n"
     "2. Confirme el celular del cliente (mínimo 8 dígitos).\n"
     "3. Continuar con Yappy envía la solicitud.\n"
     "4. Espere la confirmación en la ventana de verificación.\n"
     "\n"
     "Si Yappy rechaza el número, la venta no se registra. Cobre de nuevo con efectivo u otro método, o use un celular inscrito en Yappy.\n"
     "\n"
     "Sin conexión el botón queda inactivo."},
    {"sales",
     "Ventas lista facturas finales, borradores, cotizaciones y suspendidas.\n"
     "\n"
     "En el documento puede:\n"
     "• Editar — abre la venta en el POS (solo con permiso de editar; las facturas pagadas piden un permiso extra).\n"
     "• Pago — registra un cobro pendiente (si tiene permiso).\n"
     "• Enviar — correo o canales del negocio.\n"
     "• Imprimir — ticket o factura según Impresión de este equipo.\n"
     "\n"
     "Los filtros cubren fechas, sucursal, estado de pago y origen (POS web o OrbelPos escritorio)."},
    {"pay",
     "Si el cliente paga de más, el excedente se trata como cambio (change return), no como ingreso extra.\n"
     "\n"
     "Varios pagos permite combinar métodos hasta cubrir el total.\n"
     "\n"
     "Editar un pago de una factura ya existente depende de su rol (cobrar, editar pago o editar venta)."},
    {"purchases",
     "Vea el libro de compras, saldos y pagos al proveedor.\n"
     "\n"
     "Nueva compra aparece solo con permiso de crear. Puede adjuntar fotos o PDF (hasta 48 MB) desde este equipo o con el QR del teléfono, incluso sin Internet: se suben al reconectar.\n"
     "\n"
     "Los pagos de compra se editan o eliminan según edit_purchase_payment / delete_purchase_payment."},
    {"expenses",
     "Registre gastos por sucursal, categoría, importe y beneficiario.\n"
     "\n"
     "Nuevo gasto requiere permiso de crear. Adjunte imagen o PDF igual que en compras (QR o archivo local, tope 48 MB).\n"
     "\n"
     "Sin Internet el gasto entra en la cola y se sincroniza después."},
    {"repair",
     "Hojas de trabajo: cliente, equipo, IMEI, inspección, estado y técnico.\n"
     "\n"
     "• Nueva — crea una hoja (si puede crear).\n"
     "• Fotos — QR en la red Wi‑Fi local o carpeta de este equipo.\n"
     "• Firma — en este equipo o enlace al móvil (hace falta conexión para el enlace).\n"
     "• Facturar — envía la hoja al POS para cobrar.\n"
     "\n"
     "Los cambios sin red quedan pendientes y se envían al sincronizar."},
    {"products",
     "Lista, alta, precios, etiquetas, variaciones, importación, unidades, categorías, marcas y garantías.\n"
     "\n"
     "Cada acción respeta el rol: ver, crear o actualizar producto. Si no puede crear, no verá Nuevo ni importar.\n"
     "\n"
     "El catálogo del POS se alimenta de esta lista y de la sincronización."},
    {"contacts",
     "Clientes y proveedores.\n"
     "\n"
     "Crear cliente o proveedor exige el permiso correspondiente. En el POS, Nuevo cliente usa customer.create.\n"
     "\n"
     "El cliente genérico de mostrador no se edita como ficha normal."},
    {"reports",
     "El menú Informes solo aparece si su usuario tiene al menos un informe autorizado.\n"
     "\n"
     "Cada informe (utilidad, compras y ventas, impuestos, stock, pagos, gastos, caja…) se filtra en el servidor. Sin permiso, la API responde 403.\n"
     "\n"
     "Elija el período con Desde / Hasta y pulse Actualizar."},
    {"print",
     "Impresión de este equipo (menú de la cuenta) es local: impresora, ticket o factura, logo y opciones de esta computadora. No cambia la configuración del negocio en {site}.\n"
     "\n"
     "Tras cobrar, OrbelPos puede imprimir el mismo recibo que el POS web."},
    {"sync",
     "OrbelPos trabaja en línea y fuera de línea.\n"
     "\n"
     "• Las ventas, compras, gastos y reparaciones creadas sin red van a la cola.\n"
     "• Al volver Internet se envían solas, o pulse Sincronizar ahora (Ctrl+Mayús+R) o el icono de la cuenta.\n"
     "• La sincronización solo descarga lo que su rol puede ver (no hay un permiso llamado «sincronizar»).\n"
     "• El punto verde/naranja de la cuenta indica red.\n"
     "\n"
     "Si un envío falla, el estado queda en la cola para reintentar."},
    {"attach",
     "En reparación, gastos y compras puede adjuntar archivos:\n"
     "\n"
     "1. Abra el panel de adjuntos.\n"
     "2. Muestre el QR e infórmelo desde el teléfono en la misma Wi‑Fi, o elija archivos en este equipo.\n"
     "3. Tope 48 MB por archivo (JPG, PNG, WebP, HEIC, PDF según la pantalla).\n"
     "4. Puede borrar un adjunto local antes de guardar: no se subirá.\n"
     "\n"
     "Si el navegador corta la carga, use la app actualizada: OrbelPos espera el final real del envío (incluido chunked)."},
    {"perms",
     "OrbelPos y el API de {site} usan el mismo rol del empleado.\n"
     "\n"
     "Ejemplos:\n"
     "• Sin descuento — no ve el descuento de factura ni de línea; el servidor ignora un descuento enviado a mano.\n"
     "• Sin cambiar precio — el precio queda el del catálogo.\n"
     "• Sin editar ventas — no aparece Editar; una factura pagada exige además permiso de factura pagada.\n"
     "• Sin ver informes — el módulo desaparece.\n"
     "• Superadmin de la plataforma no es lo mismo que Admin del negocio.\n"
     "\n"
     "Los cambios de rol se hacen en {site} (Roles / usuarios), no en este equipo."},
    {"fiscal",
     "Si el negocio tiene facturación electrónica, el botón Fiscal muestra la cola.\n"
     "\n"
     "OrbelPos espera la validación cuando corresponde y reintenta documentos abiertos al sincronizar. El detalle fiscal vive en {site}; aquí se opera la cola del escritorio."},
    {"shortcuts",
     "F1 — abrir esta ayuda\n"
     "Ctrl+Mayús+T — cambiar tema (claro / oscuro / sistema)\n"
     "Ctrl+Mayús+R — sincronizar ahora\n"
     "Intro — Continuar / Iniciar sesión / Aplicar en formularios\n"
     "Esc — cancelar diálogos\n"
     "\n"
     "\n"
     "En el POS:\n"
     "Ctrl+Intro — cobrar en efectivo\n"
     "Esc — vaciar el campo de código\n"
     "↓ — pasar a los resultados; las flechas los recorren, Intro añade el marcado y Esc vuelve al campo\n"
     "El campo SKU acepta cantidad*código (ejemplo: 3*1001)."},
    {"account",
     "El menú de la cuenta muestra su nombre, el negocio, el estado de red y el tema.\n"
     "\n"
     "El icono de edificio cambia la sucursal activa del POS. Las ventas y el stock usan esa ubicación.\n"
     "\n"
     "Cerrar sesión no borra el vínculo del equipo; solo sale de la sesión actual."},
    {"theme",
     "En Visualización › Tema elija claro, oscuro o sistema; Ctrl+Mayús+T pasa al siguiente.\n"
     "\n"
     "En la cuenta puede elegir el color del encabezado de las ventanas emergentes (teal, navy, etc.). Ese color es de este equipo."},
    {"problems",
     "No puedo escribir el código de acceso\n"
     "Vuelva a abrir OrbelPos. El campo de código es nativo; pegue con Ctrl+V.\n"
     "\n"
     "QR no válido\n"
     "Use una captura nítida del QR de Acceso API móvil, o pegue el código.\n"
     "\n"
     "Yappy no confirma\n"
     "Revise Internet y que el celular esté en Yappy. Si falla, cobre con otro método.\n"
     "\n"
     "El API no devolvió informes\n"
     "Su usuario no tiene informes. Pida el permiso en {site}; el módulo se oculta si no hay ninguno.\n"
     "\n"
     "No veo Compras / Gastos / Informes\n"
     "El rol no incluye ver ese módulo.\n"
     "\n"
     "No puedo editar una factura pagada\n"
     "Hace falta el permiso de editar facturas pagadas. El servidor también lo bloquea.\n"
     "\n"
     "Adjunto desde el teléfono se corta\n"
     "Actualice OrbelPos y use la misma Wi‑Fi. Tope 48 MB.\n"
     "\n"
     "Stock insuficiente\n"
     "El servidor rechaza la venta si el producto controla existencias y no hay cantidad."},
    {"web",
     "{site} es el sistema de su negocio en el navegador: usuarios, roles, chat, llamadas y facturación.\n"
     "\n"
     "OrbelPos es el escritorio: cobra más rápido, imprime en este equipo y sigue vendiendo sin Internet.\n"
     "\n"
     "Los datos son los del mismo negocio.\n"
     "\n"
     "Sitio: {siteAddress}"},
};

// Turns a table text into a QString with the site placeholders filled in. Each occurrence is
// replaced, and a text without placeholders comes back unchanged. With D for what domain()
// returns, "{site} y este equipo" becomes "D y este equipo". The list, the title label and the
// search all use that result, so a search for the domain finds this article.
QString withSite(const char* text)
{
    QString out = QString::fromUtf8(text);
    // Both patterns include the closing brace, so "{site}" does not match the start of
    // "{siteAddress}" and the two steps cannot disturb each other. A shorter pattern "{site" would
    // depend on the order: run first, it would leave "Address}" behind in the text.
    out.replace(QStringLiteral("{siteAddress}"), MakerSite::address().toString());
    out.replace(QStringLiteral("{site}"), MakerSite::domain());
    return out;
}

// Makes one article for each row. The whole text table is searched every time, 21 times 21 or 441
// comparisons, a cost that is paid once because all() keeps the result.
QList<HelpArticle> buildTable()
{
    QList<HelpArticle> list;
    for (const Row& row : kRows) {
        HelpArticle article;
        article.id = QString::fromUtf8(row.id);
        article.title = withSite(row.title);
        article.icon = QString::fromUtf8(row.icon);
        // There is no early exit, so if two texts carried the same id the later one would win. If
        // no text matched, the article would still be added with an empty body: listed, found by
        // its title, and blank below it.
        for (const Body& body : kBodies) {
            // Compares the characters. Using == on the two pointers would compare addresses, and
            // whether equal literals share one address is up to the compiler.
            if (qstrcmp(body.id, row.id) == 0)
                article.body = withSite(body.text);
        }
        list.append(article);
    }
    return list;
}

} // namespace

// Gives access to the one shared list. The reference stays valid until the static objects are
// destroyed at program exit, so callers may loop over it directly. Callers that need a list of
// their own can copy it cheaply, because QList shares its data until one side changes.
const QList<HelpArticle>& HelpArticle::all()
{
    // Built on the first call and not at program start, so the site is not asked for before the
    // manual is needed. The language runs this initialisation once even when two threads arrive
    // together. A domain that changed later would not reach the finished texts.
    static const QList<HelpArticle> table = buildTable();
    return table;
}
