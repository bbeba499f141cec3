#pragma once
#include <QWidget>

namespace inkora {

// The page indicator: a dot per page, the current one bright. A click left or
// right of the current dot moves one page that way and reports valueChanged.
class PageControl : public QWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget* parent = nullptr);
    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int pages);
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);

signals:
    void valueChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    int m_pages = 0;
    int m_current = 0;
};

} // namespace inkora
