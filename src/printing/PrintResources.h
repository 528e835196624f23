#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The pictures and style sheets a printed page names, fetched by the program
// and written into the page, so the renderer (script off, no network of its
// own) prints them. Only http(s) addresses are fetched; the bearer token
// goes to the paired server's origin alone; each body is capped in size and
// must be what it is used as (a picture, or a style sheet rather than a web
// page). Anything that cannot be fetched stays as it was and prints empty.
// Main thread.
namespace PrintResources {

// Largest body taken for one resource, and for all of a page together.
inline constexpr qsizetype kMaxResourceBytes = 5 * 1024 * 1024;
inline constexpr qsizetype kMaxPageBytes = 20 * 1024 * 1024;
// At most this many distinct addresses are fetched for one page.
inline constexpr int kMaxResources = 48;

// `html` with every <img src>, <link rel="stylesheet"> and CSS url() of an
// http(s) address replaced by the fetched content: pictures as data
// addresses, style sheets as <style> blocks (their own url() pictures
// embedded too). `token` is the session's bearer token, if any.
QCoro::Task<QString> embed(QString html, std::optional<QString> token);

} // namespace PrintResources
