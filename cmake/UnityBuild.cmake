# Unity builds: each library and test program compiles its sources in
# batches of eight, one compiler run per batch, so that the Qt and
# GoogleTest headers every file includes are read once a batch instead of
# once a file (a clean build on two cores took 40 minutes file by file).
# -DORBEL_UNITY_BUILD=OFF builds file by file (quicker while changing one
# file over and over).
#
# Files of a batch share one translation unit: helpers local to a file
# (anonymous namespace, static) must not share a name with another file's
# of the same library or test program. A file that needs such a name is
# listed below, and is then compiled on its own.
option(ORBEL_UNITY_BUILD "Compile each target's sources in batches" ON)
if(ORBEL_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# Called once every target exists: the files compiled on their own, by the
# folder that declares their target.
function(orbel_unity_exceptions)
  set(exceptions
    src/app/AboutOrbelView.cpp
    src/app/AboutOrbelWindow.cpp
    src/app/AccountPopover.cpp
    src/app/OrbelSplashView.cpp
    src/app/SyncPane.cpp
    src/app/SyncPaneController.cpp
    src/app/login/GuideThumb.cpp
    src/app/login/LoginController.cpp
    src/app/login/LoginPalette.cpp
    src/app/login/LoginView.cpp
    src/app/login/QRAccessDecoder.cpp
    src/backend/AuthService.cpp
    src/backend/AuthSession.cpp
    src/backend/NetworkAccess.cpp
    src/backend/SessionStartup.cpp
    src/contacts/ContactsController.cpp
    src/contacts/ContactsListView.cpp
    src/catalog/CatalogVariationView.cpp
    src/catalog/HubControls.cpp
    src/catalog/OpeningStockEditor.cpp
    src/catalog/ProductCatalogMirror.cpp
    src/catalog/ProductHistorySheet.cpp
    src/catalog/ProductHubView.cpp
    src/catalog/ProductLabelPrintView.cpp
    src/catalog/ProductPriceUpdateView.cpp
    src/catalog/SellingPriceGroupController.cpp
    src/device/BatteryIngest.cpp
    src/device/ExamPrintTemplate.cpp
    src/device/MobileDeviceProbe.cpp
    src/device/OrbelUSBVerdict.cpp
    src/device/PanicHistoryDelegate.cpp
    src/device/PanicWidgets.cpp
    src/device/ToolFallbacks.cpp
    src/display/CustomerDisplayView.cpp
    src/expenses/ExpensesListView.cpp
    src/repair/RepairSignatureSheet.cpp
    src/pos/CounterCatalog.cpp
    src/pos/CounterCustomers.cpp
    src/pos/CounterRepair.cpp
    src/pos/CounterSubmit.cpp
    src/pos/POSViewPanes.cpp
    src/printing/CustomerDisplayTab.cpp
    src/purchases/PurchaseCreateView.cpp
    src/purchases/PurchaseDetailPane.cpp
    src/purchases/PurchaseLineCards.cpp
    src/purchases/PurchaseLook.cpp
    src/purchases/PurchasePaySheet.cpp
    src/repair/RepairCustomerSearch.cpp
    src/repair/RepairEditorView.cpp
    src/repair/RepairExamStep.cpp
    src/repair/RepairJobDetailView.cpp
    src/repair/RepairJobEditController.cpp
    src/repair/RepairJobEditSheet.cpp
    src/reports/ReportsHubView.cpp
    src/sales/InvoiceEditController.cpp
    src/sales/InvoiceEditView.cpp
    src/sales/InvoicePaperRepair.cpp
    src/sales/InvoicePaperSheet.cpp
    src/sales/InvoicePaperView.cpp
    src/sales/InvoiceSendView.cpp
    src/sales/SalesListView.cpp
    src/sync/OutboxPusher.cpp
    src/sync/SaleLookUp.cpp
    src/sync/PhotoUploader.cpp
    src/sync/SyncDownloads.cpp
    src/ui/Icons.cpp
    src/ui/OrbelSelectPopup.cpp
    tests/app/TestCustomerDisplayEndToEnd.cpp
    tests/app/TestExpensesEndToEnd.cpp
    tests/app/TestProductsEndToEnd.cpp
    tests/app/TestPurchasesEndToEnd.cpp
    tests/app/TestReportsEndToEnd.cpp
    tests/catalog/TestProductPayload.cpp
    tests/core/TestDeviceExamData.cpp
    tests/core/TestDeviceSnapshotMapper.cpp
    tests/display/TestCustomerDisplayTab.cpp
    tests/display/TestCustomerDisplayView.cpp
    tests/photos/TestBridgeFuzz.cpp
    tests/repair/TestRepairCatalogMatcher.cpp
    tests/repair/TestRepairEditorView.cpp
    tests/repair/TestRepairJobDetail.cpp
    tests/sales/TestInvoiceDelivery.cpp
    tests/store/TestBulkStore.cpp
    tests/support/CatalogHubShop.cpp
    tests/support/ContactsShop.cpp
    tests/support/ProductShop.cpp
    tests/support/ScreenChecks.cpp
    tests/support/SignatureShop.cpp
  )
  # Coroutines whose frame keeps a value of a local type across a suspension
  # (a lambda, a logging category's holder, a helper of the file's anonymous
  # namespace), and the one-file print engine whose plugin class holds such
  # a helper: in a batch their file is included into another, and the
  # compiler then takes the frame for a class of a header that other files
  # could include (-Wsubobject-linkage). On its own the file is the unit.
  list(APPEND exceptions
    src/contacts/ContactsEditing.cpp
    src/device/PanicAnalyzerController.cpp
    src/expenses/ExpenseEditorController.cpp
    src/fiscal/FiscalIssuer.cpp
    src/photos/MobilePhotoBridge.cpp
    src/platform/Biometrics.cpp
    src/printing/InvoicePrintTemplate.cpp
    src/printing/PrintResources.cpp
    src/printing/WebEngineHtmlPdf.cpp
    src/purchases/PurchaseEditorModel.cpp
    src/repair/RepairCatalogMatcher.cpp
    src/repair/RepairPanicController.cpp
    src/repair/RepairSignatureController.cpp
    src/repair/RepairWizardExam.cpp
    src/reports/ReportsController.cpp
    src/sync/BulkIngest.cpp
    src/sync/FiscalSettingsDownload.cpp
    src/sync/SyncEngine.cpp
    src/sync/SyncEngineRun.cpp
    src/sync/SyncHistoryDownloads.cpp
    src/sync/SyncStructureDownloads.cpp
    src/ui/PublicFile.cpp
  )
  # A file's properties belong to each folder that declares a target using
  # it (the development server compiles tests/support/ files, the program
  # the repair screens): set in every folder.
  set(folders ${PROJECT_SOURCE_DIR})
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending folder)
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${below})
    list(APPEND pending ${below})
  endwhile()
  list(TRANSFORM exceptions PREPEND ${PROJECT_SOURCE_DIR}/)
  set_source_files_properties(${exceptions} DIRECTORY ${folders} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
