// The program's first print as its main() starts it, without the test
// support's environment (no sandbox setting of the web engine made for it):
//   html_pdf_child <pdf>   renders one page through the HTML engine plugin
//       into <pdf> and exits 0; 1 when the engine could not render it.
// A process the engine refuses to run in ends on its own, with its code.
#include "printing/HtmlPdfEngine.h"

#include <QApplication>
#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    // As the program's main() does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QString target = QString::fromLocal8Bit(argv[1]);
    HtmlPdfEngine* engine = HtmlPdfEngine::instance();
    if (!engine) {
        std::fprintf(stderr, "no engine: %s\n", qPrintable(HtmlPdfEngine::loadError()));
        return 1;
    }
    HtmlPdfPage* page = engine->createPage();
    int code = 1;
    page->setHtml(QStringLiteral("<html><body><h1>Factura 0001</h1><p>Gracias por su compra</p></body></html>"),
                  [&](bool loaded) {
                      if (!loaded) {
                          app.exit(1);
                          return;
                      }
                      const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
                      page->printToPdf(layout, [&](const QByteArray& pdf) {
                          QFile file(target);
                          if (!pdf.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size())
                              code = 0;
                          app.exit(code);
                      });
                  });
    QTimer::singleShot(60000, &app, [&app] { app.exit(1); });
    const int ended = app.exec();
    delete page;
    return ended;
}
