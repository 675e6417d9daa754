#pragma once

typedef struct _GtkWidget GtkWidget;

namespace quillorchard::ui {

// A widget on screen. The view holds a reference to its widget for as long as it lives.
class View {
  public:
    // Takes over a floating reference or adds one.
    explicit View(GtkWidget* widget);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    GtkWidget* widget() const { return widget_; }

  private:
    GtkWidget* widget_;
};

}  // namespace quillorchard::ui
