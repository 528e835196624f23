#include "L10n.h"

#include "AppAppearance.h"

#include <QHash>

namespace {

struct Row {
    const char* key;
    const char* es;
    const char* en;
    const char* ar;
};

// The maker's domain appears in "menu.site" and "about.body".
// clang-format off
const Row kRows[] = {
    {"lang.system", "Sistema", "System", "النظام"},
    {"lang.label", "Idioma", "Language", "اللغة"},

    {"theme.system", "Sistema", "System", "النظام"},
    {"theme.light", "Claro", "Light", "فاتح"},
    {"theme.dark", "Oscuro", "Dark", "داكن"},

    {"nav.pos", "Punto de venta", "Point of sale", "نقطة البيع"},
    {"nav.sales", "Ventas", "Sales", "المبيعات"},
    {"nav.purchases", "Compras", "Purchases", "المشتريات"},
    {"nav.expenses", "Gastos", "Expenses", "المصروفات"},
    {"nav.repair", "Reparación", "Repairs", "الإصلاح"},
    {"nav.panic", "Panic", "Panic", "تحليل Panic"},
    {"nav.products", "Productos", "Products", "المنتجات"},
    {"nav.contacts", "Contactos", "Contacts", "جهات الاتصال"},
    {"nav.reports", "Informes", "Reports", "التقارير"},
    {"nav.settings", "Impresión", "Printing", "الطباعة"},
    {"nav.sync", "Sincronización", "Sync", "المزامنة"},

    {"menu.about", "Acerca de OrbelPos", "About OrbelPos", "حول OrbelPos"},
    {"menu.help", "Ayuda de OrbelPos", "OrbelPos Help", "مساعدة OrbelPos"},
    {"menu.site", "Sitio orbelpos.com", "orbelpos.com website", "موقع orbelpos.com"},
    {"menu.theme", "Visualización", "Appearance", "المظهر"},
    {"menu.sync", "Sincronización", "Sync", "المزامنة"},
    {"menu.syncNow", "Sincronizar ahora", "Sync now", "مزامنة الآن"},
    {"menu.quit", "Salir de OrbelPos", "Quit OrbelPos", "إنهاء OrbelPos"},
    {"menu.helpMenu", "Ayuda", "Help", "مساعدة"},
    {"theme.label", "Tema", "Theme", "السمة"},
    {"theme.next", "Cambiar de tema", "Next theme", "السمة التالية"},

    {"splash.verify", "Verificando sesión…", "Checking session…", "جارٍ التحقق من الجلسة…"},
    {"splash.prepare", "Preparando datos de la empresa…", "Preparing business data…", "جارٍ تجهيز بيانات الشركة…"},
    {"splash.tagline", "Punto de venta y gestión para su negocio", "Point of sale and management for your business", "نقطة بيع وإدارة لنشاطك التجاري"},
    {"splash.bootstrap", "Cargando catálogo, contactos y sucursales…", "Loading catalogue, contacts and locations…", "جارٍ تحميل الكتالوج وجهات الاتصال والفروع…"},
    {"splash.needNet", "Se necesita Internet para la primera carga.", "The first load needs an Internet connection.", "يلزم الاتصال بالإنترنت للتحميل الأول."},
    {"splash.saving", "Guardando en este equipo…", "Saving on this computer…", "جارٍ الحفظ على هذا الجهاز…"},
    {"splash.ready", "Listo", "Ready", "جاهز"},
    {"splash.page", "Página %d de %d", "Page %d of %d", "صفحة %d من %d"},
    {"splash.rows", "%d registros", "%d records", "%d سجل"},
    {"splash.firstLoadHint", "La primera carga puede tardar unos minutos. Las siguientes solo traen los cambios.", "The first load can take a few minutes. Later ones only bring the changes.", "قد يستغرق التحميل الأول بضع دقائق. التحميلات التالية تجلب التغييرات فقط."},
    {"splash.step.sites", "Sucursales e impuestos", "Locations and taxes", "الفروع والضرائب"},
    {"splash.step.products", "Catálogo de productos", "Product catalogue", "كتالوج المنتجات"},
    {"splash.step.contacts", "Clientes y contactos", "Customers and contacts", "العملاء وجهات الاتصال"},
    {"splash.step.expenseMeta", "Categorías de gastos", "Expense categories", "فئات المصروفات"},
    {"splash.step.outbox", "Enviando pendientes", "Sending pending work", "إرسال العناصر المعلقة"},
    {"splash.step.sales", "Historial de ventas", "Sales history", "سجل المبيعات"},
    {"splash.step.expenses", "Gastos", "Expenses", "المصروفات"},

    {"feat.pos.t", "Venta rápida", "Fast selling", "بيع سريع"},
    {"feat.pos.b", "Escanee, cobre e imprima en segundos, con o sin Internet.", "Scan, take payment and print in seconds, online or offline.", "امسح واقبض واطبع في ثوانٍ، مع الإنترنت أو بدونه."},
    {"feat.vault.t", "Datos cifrados", "Encrypted data", "بيانات مشفرة"},
    {"feat.vault.b", "La base local se guarda cifrada mientras el programa está cerrado.", "The local database is kept encrypted while the program is closed.", "تُحفظ قاعدة البيانات المحلية مشفرة أثناء إغلاق البرنامج."},
    {"feat.repair.t", "Taller de reparación", "Repair workshop", "ورشة الإصلاح"},
    {"feat.repair.b", "Órdenes con lista de revisión, fotos, firmas y examen USB del iPhone.", "Job sheets with checklist, photos, signatures and iPhone USB exam.", "أوامر عمل مع قائمة فحص وصور وتوقيعات وفحص iPhone عبر USB."},
    {"feat.fiscal.t", "Factura electrónica", "E-invoicing", "الفوترة الإلكترونية"},
    {"feat.fiscal.b", "Envíe sus ventas a la autoridad fiscal y espere la autorización.", "Send your sales to the tax authority and wait for authorisation.", "أرسل مبيعاتك إلى الجهة الضريبية وانتظر الاعتماد."},
    {"feat.media.t", "Adjuntos y fotos", "Attachments and photos", "المرفقات والصور"},
    {"feat.media.b", "Adjunte fotos y documentos desde su teléfono. Hasta 48 MB, también sin conexión, y se sincroniza después.", "Attach photos and documents from your phone. Up to 48 MB, offline too, synced later.", "أرفق الصور والمستندات من هاتفك. حتى 48 ميغابايت، حتى دون اتصال، وتتم المزامنة لاحقاً."},
    {"feat.rights.t", "Permisos por rol", "Role permissions", "صلاحيات حسب الدور"},
    {"feat.rights.b", "Cada usuario ve y hace solo lo que su rol permite.", "Each user sees and does only what their role allows.", "يرى كل مستخدم ويفعل فقط ما يسمح به دوره."},
    {"feat.print.t", "Impresión local", "Local printing", "الطباعة المحلية"},
    {"feat.print.b", "Tickets, facturas, etiquetas y cajón de dinero en las impresoras de este equipo.", "Receipts, invoices, labels and cash drawer on this computer's printers.", "إيصالات وفواتير وملصقات ودرج النقود على طابعات هذا الجهاز."},

    {"login.connectTitle", "Conecte OrbelPos\na su sistema", "Connect OrbelPos\nto your system", "اربط OrbelPos\nبنظامك"},
    {"login.connectLead", "Siga estos tres pasos en su sistema de negocio y luego pegue el código de acceso.", "Follow these three steps in your business system, then paste the access code.", "اتبع هذه الخطوات الثلاث في نظام عملك ثم الصق رمز الوصول."},
    {"login.step1t", "Abra el menú de su cuenta", "Open your account menu", "افتح قائمة حسابك"},
    {"login.step1s", "Haga clic en su nombre, en la esquina superior derecha.", "Click your name in the top right corner.", "انقر على اسمك في الزاوية العلوية."},
    {"login.step2t", "Elija Acceso API móvil", "Choose Mobile API access", "اختر الوصول عبر API للجوال"},
    {"login.step2s", "Seleccione el empleado y pulse Regenerar.", "Select the employee and press Regenerate.", "اختر الموظف واضغط إعادة الإنشاء."},
    {"login.step3t", "Copie el código de acceso", "Copy the access code", "انسخ رمز الوصول"},
    {"login.step3s", "Pulse Copiar código de acceso y péguelo aquí.", "Press Copy access code and paste it here.", "اضغط نسخ رمز الوصول والصقه هنا."},
    {"login.secure", "Conexión privada y segura", "Private, secure connection", "اتصال خاص وآمن"},
    {"login.macTitle", "Conecte este equipo", "Connect this computer", "اربط هذا الجهاز"},
    {"login.macLead", "Pegue el código de acceso generado por Acceso API móvil.", "Paste the access code generated by Mobile API access.", "الصق رمز الوصول الذي أنشأه الوصول عبر API للجوال."},
    {"login.pickQR", "Seleccionar imagen de código QR", "Choose QR code image", "اختر صورة رمز QR"},
    {"login.orCode", "o use el código de acceso", "or use the access code", "أو استخدم رمز الوصول"},
    {"login.codePh", "Código de acceso API", "API access code", "رمز الوصول إلى API"},
    {"login.continue", "Continuar", "Continue", "متابعة"},
    {"login.useLinked", "Usar el acceso ya vinculado a este equipo", "Use the access already linked to this computer", "استخدم الوصول المرتبط بهذا الجهاز"},
    {"login.signIn", "Iniciar sesión", "Sign in", "تسجيل الدخول"},
    {"login.user", "Usuario", "User", "المستخدم"},
    {"login.pass", "Contraseña API", "API password", "كلمة مرور API"},
    {"login.linked", "Equipo vinculado", "Computer linked", "الجهاز مرتبط"},
    {"login.rebind", "Volver a vincular", "Link again", "إعادة الربط"},
    {"login.linkedLead", "Este equipo ya está vinculado al sistema de negocio.", "This computer is already linked to the business system.", "هذا الجهاز مرتبط بالفعل بنظام العمل."},
    {"login.confirmTitle", "Confirme en el sistema", "Confirm in the system", "أكّد في النظام"},
    {"login.confirmLead", "Escriba este código en Zuradudir. La sesión se abrirá sola.", "Enter this code in Zuradudir. The session will open by itself.", "اكتب هذا الرمز في Zuradudir. ستُفتح الجلسة تلقائياً."},
    {"login.cancel", "Cancelar", "Cancel", "إلغاء"},
    {"login.waiting", "Esperando confirmación…", "Waiting for confirmation…", "في انتظار التأكيد…"},

    {"account.signOut", "Cerrar sesión", "Sign out", "تسجيل الخروج"},
    {"account.print", "Impresión de este equipo", "Printing on this computer", "الطباعة على هذا الجهاز"},
    {"account.viewSync", "Ver sincronización", "View sync", "عرض المزامنة"},
    {"account.headerColor", "Color del encabezado", "Header color", "لون الرأس"},
    {"account.account", "Cuenta", "Account", "الحساب"},

    {"common.save", "Guardar", "Save", "حفظ"},
    {"common.close", "Cerrar", "Close", "إغلاق"},
    {"common.search", "Buscar", "Search", "بحث"},
    {"common.new", "Nuevo", "New", "جديد"},
    {"common.edit", "Editar", "Edit", "تعديل"},
    {"common.pay", "Pago", "Payment", "الدفع"},
    {"common.send", "Enviar", "Send", "إرسال"},
    {"common.print", "Imprimir", "Print", "طباعة"},
    {"common.total", "Total", "Total", "الإجمالي"},
    {"common.paid", "Pagado", "Paid", "المدفوع"},
    {"common.due", "Pendiente", "Due", "المستحق"},
    {"common.filters", "Filtros", "Filters", "تصفية"},

    {"pos.cash", "Efectivo", "Cash", "نقداً"},
    {"pos.card", "Tarjeta", "Card", "بطاقة"},
    {"pos.yappy", "Yappy", "Yappy", "Yappy"},
    {"pos.draft", "Borrador", "Draft", "مسودة"},
    {"pos.quote", "Cotización", "Quote", "عرض سعر"},
    {"pos.hold", "Suspender", "Hold", "تعليق"},
    {"pos.held", "Suspendidas", "Held", "المعلقة"},
    {"pos.multi", "Varios pagos", "Split tender", "دفع متعدد"},
    {"pos.last", "Última", "Last", "الأخيرة"},
    {"pos.fiscal", "Fiscal", "Fiscal", "ضريبية"},
    {"pos.received", "Recibido", "Tendered", "المستلم"},
    {"pos.exact", "Exacto", "Exact", "المبلغ بالضبط"},
    {"pos.change", "Cambio", "Change", "الباقي"},
    {"pos.account", "Cuenta", "Bill", "الحساب"},
    {"pos.sale", "Venta", "Sale", "بيع"},
    {"pos.repair", "Reparación", "Repair", "إصلاح"},
    {"pos.agent", "Comisionista", "Agent", "الوكيل"},
    {"pos.table", "Mesa", "Table", "الطاولة"},
    {"pos.staff", "Personal", "Staff", "الموظف"},
    {"pos.tech", "Técnico", "Technician", "الفني"},
    {"pos.customer", "Cliente", "Customer", "العميل"},
    {"pos.products", "Productos", "Products", "المنتجات"},
    {"pos.discount", "Descuento", "Discount", "الخصم"},
    {"pos.tax", "Impuesto", "Tax", "الضريبة"},
    {"pos.emptyCart", "Carrito vacío", "Empty cart", "السلة فارغة"},
    {"pos.emptyCartHint", "Escanee un código, escriba SKU o toque un producto.", "Scan a code, type a SKU or tap a product.", "امسح رمزاً أو اكتب SKU أو اضغط على منتج."},
    {"pos.sku", "SKU / código  ·  3*SKU para cantidad", "SKU / code  ·  3*SKU for quantity", "SKU / رمز  ·  3*SKU للكمية"},
    {"pos.newCustomer", "Nuevo", "New", "جديد"},
    {"pos.editCustomer", "Editar", "Edit", "تعديل"},
    {"pos.results", "Resultados", "Results", "النتائج"},
    {"pos.noResults", "Sin resultados", "No results", "لا نتائج"},
    {"pos.clearSearch", "Limpiar búsqueda", "Clear search", "مسح البحث"},
    {"pos.createCustomer", "Crear cliente", "Create customer", "إنشاء عميل"},
    {"pos.heldTitle", "Ventas mantenidas", "Held sales", "المبيعات المعلقة"},
    {"pos.heldHint", "Toque una para continuar en el POS", "Tap one to continue in the POS", "اضغط على واحدة للمتابعة في نقطة البيع"},
    {"pos.heldEmpty", "No hay ventas suspendidas.", "No held sales.", "لا توجد مبيعات معلقة."},
    {"pos.returnToCustomer", "Devolver al cliente", "Return to customer", "الإرجاع للعميل"},
    {"pos.smartTill", "Caja inteligente", "Smart till", "الصندوق الذكي"},
    {"pos.stillDue", "Aún falta", "Still due", "المتبقي"},
    {"pos.changeCaps", "CAMBIO", "CHANGE", "الباقي"},
    {"common.cancel", "Cancelar", "Cancel", "إلغاء"},
    {"pos.salePayments", "Cobros de esta venta · ", "Payments of this sale · ", "مدفوعات هذا البيع · "},
    {"pos.completeAmounts", "Complete y distribuya correctamente todos los importes antes de registrar la venta.", "Complete and assign every amount before recording the sale.", "أكمل جميع المبالغ ووزّعها قبل تسجيل البيع."},
    {"pos.covered", "Cuenta cubierta", "Bill covered", "الحساب مغطى"},
    {"pos.overAssigned", "Exceso asignado", "Over-assigned", "مبلغ زائد مخصص"},
    {"pos.dueCaps", "FALTA POR COBRAR", "STILL TO COLLECT", "المتبقي للتحصيل"},
    {"pos.toAssign", "Falta por asignar", "Still to assign", "المتبقي للتخصيص"},
    {"pos.readyCaps", "LISTO PARA COBRAR", "READY TO CHARGE", "جاهز للتحصيل"},
    {"pos.pendingCaps", "PENDIENTE", "DUE", "المستحق"},
    {"pos.removePayment", "Quitar cobro", "Remove payment", "إزالة الدفعة"},
    {"pos.recording", "Registrando…", "Recording…", "جارٍ التسجيل…"},
    {"pos.recordSale", "Registrar venta", "Record sale", "تسجيل البيع"},
    {"pos.noPayments", "Sin cobros todavía", "No payments yet", "لا مدفوعات بعد"},
    {"pos.branch", "Sucursal", "Branch", "الفرع"},
    {"pos.tapMethod", "Toque un método arriba para registrar el primer cobro.", "Tap a method above to record the first payment.", "اضغط على طريقة أعلاه لتسجيل أول دفعة."},
    {"common.apply", "Aplicar", "Apply", "تطبيق"},
    {"pos.quantity", "Cantidad", "Quantity", "الكمية"},
    {"pos.comment", "Comentario", "Comment", "تعليق"},
    {"pos.warranty", "Garantía", "Warranty", "الضمان"},
    {"pos.amountFixed", "Monto $", "Amount $", "مبلغ $"},
    {"pos.percent", "Porcentaje %", "Percent %", "نسبة %"},
    {"pos.price", "Precio", "Price", "السعر"},
    {"pos.remove", "Quitar", "Remove", "إزالة"},
    {"pos.noWarranty", "Sin garantía", "No warranty", "بدون ضمان"},
    {"pos.lineTotal", "Total línea", "Line total", "إجمالي السطر"},

    {"sales.title", "Ventas", "Sales", "المبيعات"},
    {"sales.docs", "Documentos", "Documents", "المستندات"},
    {"sales.drafts", "Borradores", "Drafts", "المسودات"},
    {"sales.quotes", "Cotizaciones", "Quotes", "عروض الأسعار"},
    {"sales.held", "Suspendidas", "Held", "المعلقة"},
    {"sales.search", "Buscar factura o cliente", "Search invoice or customer", "ابحث عن فاتورة أو عميل"},
    {"sales.pending", "Pendientes", "Pending", "قيد الانتظار"},
    {"sales.paid", "Pagadas", "Paid", "المدفوعة"},

    {"help.search", "Buscar en la ayuda", "Search help", "ابحث في المساعدة"},
    {"help.empty", "Sin resultados", "No results", "لا نتائج"},

    {"about.tagline", "El escritorio de su negocio", "Your business desktop", "مكتب عملك"},
    {"about.body", "Punto de venta, facturación, inventario, reparaciones, chat y telefonía — una plataforma para operar su empresa desde el escritorio, conectada a orbelpos.com", "Point of sale, invoicing, inventory, repairs, chat and telephony — one platform to run your business from the desktop, connected to orbelpos.com", "نقطة بيع وفوترة ومخزون وإصلاحات ودردشة واتصالات — منصة واحدة لإدارة شركتك من سطح المكتب، متصلة بـ orbelpos.com"},
    {"about.copyright", "© Orbel. Todos los derechos reservados.", "© Orbel. All rights reserved.", "© Orbel. جميع الحقوق محفوظة."},

    {"exp.title", "Gastos", "Expenses", "المصروفات"},
    {"pur.title", "Compras", "Purchases", "المشتريات"},
    {"rep.title", "Reparación", "Repairs", "الإصلاح"},
    {"rep.new", "Nueva", "New", "جديدة"},
    {"prd.title", "Productos", "Products", "المنتجات"},
    {"hub.products", "PRODUCTOS", "PRODUCTS", "المنتجات"},
    {"hub.settings", "Configuración", "Settings", "الإعدادات"},
    {"con.title", "Contactos", "Contacts", "جهات الاتصال"},
    {"rpt.title", "Informes", "Reports", "التقارير"},
    {"rpt.pick", "Seleccione un informe", "Choose a report", "اختر تقريراً"},
    {"rpt.refresh", "Actualizar", "Refresh", "تحديث"},
    {"rpt.from", "Desde", "From", "من"},
    {"rpt.to", "Hasta", "To", "إلى"},
    {"filter.title", "Filtros", "Filters", "تصفية"},

    {"pay.cash", "Efectivo", "Cash", "نقداً"},
    {"pay.card", "Tarjeta", "Card", "بطاقة"},
    {"pay.transfer", "Transferencia", "Transfer", "تحويل"},
    {"pay.other", "Otro", "Other", "أخرى"},
    {"pay.add", "Agregar pago", "Add payment", "إضافة دفعة"},
    {"pay.none", "Sin pagos", "No payments", "لا دفعات"},

    {"common.all", "Todos", "All", "الكل"},
    {"common.loadMore", "Cargar más", "Load more", "تحميل المزيد"},
    {"common.delete", "Eliminar", "Delete", "حذف"},
    {"docs.count", "%1 documentos", "%1 documents", "%1 مستند"},
    {"docs.count.one", "%1 documento", "%1 document", "%1 مستند"},
    {"exp.count", "%1 movimientos", "%1 entries", "%1 قيد"},
    {"exp.count.one", "%1 movimiento", "%1 entry", "%1 قيد"},
    {"exp.countOf", "%1 de %2 movimientos", "%1 of %2 entries", "%1 من %2 قيد"},
    {"rpt.salesCount", "%1 ventas", "%1 sales", "%1 عملية بيع"},
    {"rpt.salesCount.one", "%1 venta", "%1 sale", "%1 عملية بيع"},
    {"labels.results", "%1 resultados", "%1 results", "%1 نتيجة"},
    {"labels.results.one", "%1 resultado", "%1 result", "%1 نتيجة"},
    {"sync.attempts", "%1 intentos", "%1 attempts", "%1 محاولات"},
    {"sum.total", "TOTAL", "TOTAL", "الإجمالي"},
    {"sum.paid", "PAGADO", "PAID", "المدفوع"},
    {"sum.due", "PENDIENTE", "DUE", "المستحق"},
    {"con.customer", "Cliente", "Customer", "عميل"},
    {"con.supplier", "Proveedor", "Supplier", "مورد"},
    {"con.customers", "Clientes", "Customers", "العملاء"},
    {"con.suppliers", "Proveedores", "Suppliers", "الموردون"},
    {"con.search", "Buscar por nombre o móvil", "Search by name or mobile", "ابحث بالاسم أو الجوال"},
    {"con.sortDebt", "Deudores", "Debtors", "المدينون"},
    {"con.sortInvoices", "Más facturas", "Most invoices", "الأكثر فواتير"},
    {"con.colName", "Nombre", "Name", "الاسم"},
    {"con.colBalance", "Saldo", "Balance", "الرصيد"},
    {"con.colMobile", "Móvil", "Mobile", "الجوال"},
    {"con.pick", "Seleccione un contacto", "Choose a contact", "اختر جهة اتصال"},
    {"con.pickHint", "Verá si está al día o si debe, y sus datos.", "You will see whether they are settled or owe, and their details.", "سترى ما إذا كان الحساب مسدداً أو مديناً، وبياناته."},
    {"con.empty", "Sin contactos en esta vista", "No contacts in this view", "لا جهات اتصال في هذا العرض"},
    {"con.emptyHint", "Crea un cliente o un proveedor para empezar.", "Create a customer or a supplier to begin.", "أنشئ عميلاً أو مورداً للبدء."},
    {"sales.pick", "Documento", "Document", "المستند"},
    {"sales.pickHint", "Seleccione una venta a la izquierda para ver la factura del sistema.", "Choose a sale in the list to see the system's invoice.", "اختر عملية بيع من القائمة لعرض فاتورة النظام."},
    {"pur.pick", "Seleccione una compra", "Choose a purchase", "اختر عملية شراء"},
    {"pur.new", "Nueva compra", "New purchase", "شراء جديد"},
    {"pur.search", "Buscar proveedor", "Search supplier", "ابحث عن مورد"},
    {"exp.pick", "Seleccione un gasto", "Choose an expense", "اختر مصروفاً"},
    {"exp.pickHint", "Verá aquí toda la información, pagos y recurrencia.", "You will see all its details, payments and recurrence here.", "سترى هنا كل المعلومات والدفعات والتكرار."},
    {"exp.search", "Buscar referencia, título o categoría", "Search reference, title or category", "ابحث بالمرجع أو العنوان أو الفئة"},
    {"prd.search", "Buscar nombre o SKU", "Search name or SKU", "ابحث بالاسم أو SKU"},
    {"prd.pick", "Seleccione un producto", "Choose a product", "اختر منتجاً"},
    {"prd.pickHint", "Verá nombre, precios, stock e historial aquí.", "You will see name, prices, stock and history here.", "سترى هنا الاسم والأسعار والمخزون والسجل."},
    {"prd.colProduct", "Producto", "Product", "المنتج"},
    {"prd.colPrice", "Precio", "Price", "السعر"},
    {"prd.colStock", "Stock", "Stock", "المخزون"},
    {"prd.inCatalog", "%1 en catálogo", "%1 in catalogue", "%1 في الكتالوج"},
    {"hub.list", "Lista de productos", "Product list", "قائمة المنتجات"},
    {"hub.add", "Agregar producto", "Add product", "إضافة منتج"},
    {"hub.prices", "Actualizar precio", "Update price", "تحديث السعر"},
    {"hub.labels", "Imprimir etiquetas", "Print labels", "طباعة الملصقات"},
    {"hub.variations", "Variaciones", "Variations", "المتغيرات"},
    {"pos.tos", "Tipo de servicio", "Type of service", "نوع الخدمة"},
    {"account.reset", "Restablecer datos de esta cuenta", "Reset this account's data", "إعادة تعيين بيانات هذا الحساب"},
    {"account.historyDone", "Historial del último año al día", "Last year's history up to date", "سجل العام الماضي محدَّث"},
    {"loc.title", "Ubicaciones", "Locations", "المواقع"},
    {"loc.switch", "Cambiar a esta ubicación", "Switch to this location", "التبديل إلى هذا الموقع"},
    {"loc.active", "Ubicación activa", "Active location", "الموقع النشط"},
    {"about.invoicing", "Facturación", "Invoicing", "الفوترة"},
    {"about.inventory", "Inventario", "Inventory", "المخزون"},
    {"about.version", "Versión %1 (%2)", "Version %1 (%2)", "الإصدار %1 (%2)"},
    {"sync.lead", "Este equipo vende desde una copia local. Lo pendiente se envía al servidor en segundo plano.", "This computer sells from a local copy. Pending work is sent to the server in the background.", "يبيع هذا الجهاز من نسخة محلية. تُرسل العناصر المعلقة إلى الخادم في الخلفية."},
    {"sync.toSend", "Por enviar", "To send", "بانتظار الإرسال"},
    {"sync.network", "Red", "Network", "الشبكة"},
    {"sync.online", "En línea", "Online", "متصل"},
    {"sync.offline", "Sin red", "Offline", "بلا شبكة"},
    {"sync.notOnServer", "No registrados en el servidor", "Not recorded on the server", "غير مسجلة على الخادم"},
    {"sync.notOnServer.lead", "Ventas, gastos o compras que este equipo aún no pudo guardar en Orbel.", "Sales, expenses or purchases this computer could not yet save in Orbel.", "مبيعات أو مصروفات أو مشتريات لم يتمكن هذا الجهاز من حفظها في Orbel بعد."},
    {"sync.notOnServer.empty", "Todo lo local (sin fiscal) ya está en el servidor.", "Everything local (non-fiscal) is already on the server.", "كل ما هو محلي (غير الضريبي) موجود بالفعل على الخادم."},
    {"sync.fiscal", "Facturas fiscales DGI", "DGI fiscal invoices", "الفواتير الضريبية DGI"},
    {"sync.fiscal.lead", "La venta puede existir, pero Hacienda / DGI no autorizó el documento electrónico.", "The sale may exist, but the tax office (DGI) has not authorised the electronic document.", "قد يكون البيع موجودًا، لكن مصلحة الضرائب (DGI) لم تعتمد المستند الإلكتروني."},
    {"sync.fiscal.empty", "No hay documentos fiscales pendientes.", "No fiscal documents pending.", "لا توجد مستندات ضريبية معلّقة."},
    {"sync.why", "POR QUÉ", "WHY", "السبب"},
    {"sync.whatToDo", "QUÉ HACER", "WHAT TO DO", "ما العمل"},
    {"sync.retry", "Reintentar", "Retry", "إعادة المحاولة"},
    {"sync.discard", "Descartar en este equipo", "Discard on this computer", "تجاهل على هذا الجهاز"},
    {"sync.discard.tip", "Deja de reintentar. No borra lo que ya exista en el servidor.", "Stops retrying. Does not delete what already exists on the server.", "يوقف إعادة المحاولة. لا يحذف ما هو موجود بالفعل على الخادم."},
    {"sync.hint.failed", "La última sincronización falló: ", "The last sync failed: ", "فشلت المزامنة الأخيرة: "},
    {"sync.hint.pulling", "Descargando catálogo y documentos del servidor.", "Downloading the catalogue and documents from the server.", "جارٍ تنزيل الكتالوج والمستندات من الخادم."},
    {"sync.hint.pushing", "Subiendo documentos locales que aún no llegaron al servidor.", "Uploading local documents that have not reached the server yet.", "جارٍ رفع المستندات المحلية التي لم تصل إلى الخادم بعد."},
    {"sync.hint.idle", "Un trabajador, páginas de 50, sin bloquear la caja.", "One worker, pages of 50, without blocking the till.", "عامل واحد، صفحات من 50، دون إيقاف الصندوق."},
    {"sync.hint.offline", "No hay internet. Puede seguir vendiendo; lo pendiente se enviará al reconectar.", "No Internet. You can keep selling; pending work is sent when the connection returns.", "لا يوجد اتصال بالإنترنت. يمكنك متابعة البيع، وسيُرسل المعلّق عند عودة الاتصال."},
    {"sync.hint.rejected", "Hay documentos que el servidor aún no aceptó. Revise la causa abajo.", "The server has not accepted some documents yet. See the cause below.", "هناك مستندات لم يقبلها الخادم بعد. راجع السبب أدناه."},
    {"sync.hint.upToDate", "Copia local al día con el servidor.", "Local copy up to date with the server.", "النسخة المحلية محدّثة مع الخادم."},
    {"sync.working", "Sincronizando…", "Syncing…", "جارٍ المزامنة…"},
    {"print.title", "Estación de impresión", "Print station", "محطة الطباعة"},
    {"print.lead", "Configuración de este equipo · no se sincroniza con el sistema web", "Settings of this computer · not synced with the web system", "إعدادات هذا الجهاز · لا تتم مزامنتها مع النظام على الويب"},
    {"print.tabInvoice", "Factura", "Invoice", "الفاتورة"},
    {"print.tabLabel", "Etiquetas", "Labels", "الملصقات"},
    {"print.tabFiscal", "Fiscal", "Fiscal", "ضريبية"},
    {"print.tabRepair", "Taller", "Workshop", "الورشة"},
    {"print.tabDisplay", "Pantalla cliente", "Customer display", "شاشة العميل"},
    {"print.tabCash", "Caja", "Till", "الصندوق"},
    {"rpt.empty", "No hay resultados en este período", "No results in this period", "لا نتائج في هذه الفترة"},
    {"rpt.emptyHint", "Cambie las fechas o registre operaciones asociadas a este informe.", "Change the dates or record operations for this report.", "غيّر التواريخ أو سجّل عمليات مرتبطة بهذا التقرير."},
};
// clang-format on

struct Table {
    QHash<QString, L10n::Triple> byKey;
    QList<QString> order;
};

const Table& table()
{
    // Built once, on the first lookup; thread-safe by the language's rules
    // for function-local statics, read-only afterwards.
    static const Table t = [] {
        Table built;
        for (const Row& r : kRows) {
            const QString key = QString::fromUtf8(r.key);
            built.order.append(key);
            built.byKey.insert(key, {QString::fromUtf8(r.es), QString::fromUtf8(r.en), QString::fromUtf8(r.ar)});
        }
        return built;
    }();
    return t;
}

} // namespace

namespace L10n {

const Triple* row(const QString& key)
{
    const auto& byKey = table().byKey;
    auto it = byKey.constFind(key);
    return it == byKey.constEnd() ? nullptr : &it.value();
}

QList<QString> keys()
{
    return table().order;
}

QString count(const QString& key, qint64 n)
{
    const QString one = key + QStringLiteral(".one");
    const QString form = n == 1 && row(one) ? t(one) : t(key);
    return form.contains(QStringLiteral("%1")) ? form.arg(n) : form;
}

QString t(const QString& key)
{
    const Triple* r = row(key);
    if (!r)
        return key;
    switch (resolvedLang(AppAppearance::shared().language())) {
    case AppLang::en: return r->en;
    case AppLang::ar: return r->ar;
    default: return r->es;
    }
}

} // namespace L10n
