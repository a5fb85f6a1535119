#pragma once

// The help and the tutorial as pages inside the program (they open without a network), in a
// dialog with the web version one click away.

#include <functional>
#include <string>

#include <QDialog>

class QTextBrowser;

namespace zek {

class HelpDialog : public QDialog {
  Q_OBJECT

 public:
  enum class Page { help, tutorial };

  // `open_web` opens an address in the browser (the web version of a page, or a link a page
  // holds); `help_url` and `tutorial_url` are the pages' web versions.
  HelpDialog(QWidget* parent, Page page, std::string help_url, std::string tutorial_url,
             std::function<void(const std::string& url)> open_web);

  void open_modal();
  // The page shown now, and its web version.
  Page page() const { return page_; }
  std::string web_url() const;

 private:
  void show_page(Page page);

  QTextBrowser* browser_ = nullptr;
  Page page_ = Page::help;
  std::string help_url_, tutorial_url_;
  std::function<void(const std::string&)> open_web_;
};

}  // namespace zek
