/*
 * Shows one of two built-in pages in a text browser and keeps page_ in step with it. The page
 * buttons, the links inside a page and the constructor all go through show_page, which sets page_,
 * the source and the title together. The web button asks web_url at click time, so it opens the
 * web version of the page on view and not of the one the dialog started with.
 */
#include "ui/help_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/dialog_kit.h"
#include "ui/theme.h"

// The pages are compiled into this library; a static library's resources are registered
// by name (outside any namespace), or the linker may leave them out.
static void register_help_pages() { Q_INIT_RESOURCE(help); }

namespace zek {

namespace {

QUrl local_page(HelpDialog::Page page) {
  return QUrl(page == HelpDialog::Page::tutorial ? "qrc:/help/tutorial.html"
                                                 : "qrc:/help/help.html");
}

}  // namespace

HelpDialog::HelpDialog(QWidget* parent, Page page, std::string help_url, std::string tutorial_url,
                       std::function<void(const std::string& url)> open_web)
    : QDialog(parent),
      help_url_(std::move(help_url)),
      tutorial_url_(std::move(tutorial_url)),
      open_web_(std::move(open_web)) {
  // The comma expression registers the pages and yields true, and the static runs it once however
  // many dialogs are opened. It must come before show_page below, which loads from those
  // resources.
  static const bool registered = (register_help_pages(), true);
  (void)registered;
  setObjectName("help_dialog");
  paint_background(this, "bg_secondary");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(10);

  browser_ = new QTextBrowser(this);
  browser_->setObjectName("help_page");
  browser_->setAccessibleName("Help page");
  browser_->setOpenLinks(false);  // pages inside the program here, the web in the browser
  browser_->setFont(F("Segoe UI", 11));
  browser_->setStyleSheet(QString("QTextBrowser { background-color: %1; color: %2;"
                                  " border: 1px solid %3; padding: 6px; }")
                              .arg(css_color("bg_primary"), css_color("text_primary"),
                                   css_color("border")));
  // A document's default style sheet applies only to content loaded after it is set, so this has
  // to stay ahead of the first show_page.
  browser_->document()->setDefaultStyleSheet(
      QString("a { color: %1; } h2, h3 { color: %1; }").arg(css_color("accent")));
  // With setOpenLinks off the browser follows no link itself, and this handler decides. Web links
  // go to open_web_, or nowhere if it is empty. For the others only the file name counts:
  // "tutorial.html" opens the tutorial, and any other name opens the help.
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    if (url.scheme() == "http" || url.scheme() == "https") {
      if (open_web_) open_web_(url.toString().toStdString());
      return;
    }
    show_page(url.fileName() == "tutorial.html" ? Page::tutorial : Page::help);
  });
  col->addWidget(browser_, 1);

  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  auto* help = kit_button(this, "Help", 80, "bg_tertiary", "text_primary", "btn_sec_hover", 11);
  help->setObjectName("help_page_btn");
  connect(help, &QPushButton::clicked, this, [this] { show_page(Page::help); });
  auto* tutorial =
      kit_button(this, "Tutorial", 90, "bg_tertiary", "text_primary", "btn_sec_hover", 11);
  tutorial->setObjectName("tutorial_page_btn");
  connect(tutorial, &QPushButton::clicked, this, [this] { show_page(Page::tutorial); });
  auto* web = kit_button(this, "Open on the web", 140, "accent_dim", "btn_text", "accent", 11);
  web->setObjectName("help_web_btn");
  web->setToolTip("The same page on the maker's web site, with pictures");
  connect(web, &QPushButton::clicked, this, [this] {
    if (open_web_) open_web_(web_url());
  });
  auto* close = kit_button(this, "Close", 80, "btn_primary", "btn_text", "btn_hover", 11);
  close->setObjectName("help_close_btn");
  // As the default button, Close also answers the Enter key.
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(help);
  row->addWidget(tutorial);
  row->addStretch(1);
  row->addWidget(web);
  row->addWidget(close);
  col->addLayout(row);
  // Comes last, since it needs browser_ to exist and to be styled.
  show_page(page);
}

std::string HelpDialog::web_url() const {
  return page_ == Page::tutorial ? tutorial_url_ : help_url_;
}

void HelpDialog::show_page(Page page) {
  page_ = page;
  browser_->setSource(local_page(page));
  setWindowTitle(page == Page::tutorial ? "ZEK - Tutorial" : "ZEK - Help");
}

// Returns at once: show() runs no event loop of its own, and the modality alone blocks the other
// windows. The dialog deletes itself when closed, so it must be created with new, and a caller
// must not use a plain pointer to it after that.
void HelpDialog::open_modal() {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);
  place_dialog(this, parentWidget(), 720, 680, 480, 400);
  show();
}

}  // namespace zek
