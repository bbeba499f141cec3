#pragma once
// A single-choice list: rows of text with optional icons; the picked row is
// handed back through the screen's `dismissed` block.
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "ui/BaseTableViewController.h"

#include <QList>
#include <QString>

#include <optional>

namespace inkora {

class ListPickerItem {
public:
    ListPickerItem() = default;
    ListPickerItem(QString text, platform::ImagePtr image = nullptr) : m_text(std::move(text)), m_image(std::move(image))
    {
    }
    QString text() const { return m_text; }
    void setText(const QString& t) { m_text = t; }
    platform::ImagePtr image() const { return m_image; }
    void setImage(platform::ImagePtr i) { m_image = std::move(i); }
    // The texts compared with the locale's case-insensitive order (<0, 0, >0),
    // so that a list of items can be sorted by text.
    int localizedCaseInsensitiveCompare(const ListPickerItem& other) const;

private:
    QString m_text;
    platform::ImagePtr m_image;
};

class ListPickerViewController : public BaseTableViewController {
    Q_OBJECT
public:
    ListPickerViewController();

    QList<ListPickerItem> items() const { return m_items; }
    // Stores the rows; the table reloads from the main queue.
    void setItems(const QList<ListPickerItem>& items);
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int i) { m_selectedIndex = i; }
    bool stayOpenWhenItemSelected() const { return m_stayOpen; }
    void setStayOpenWhenItemSelected(bool on) { m_stayOpen = on; }
    std::optional<platform::Color> imageBackgroundColor() const { return m_imageBackground; }
    void setImageBackgroundColor(std::optional<platform::Color> c) { m_imageBackground = std::move(c); }

    int numberOfRowsInSection(TableView&, int) override { return int(m_items.size()); }
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView&, int) override { return isGrouped() ? 10 : 0; }
    double heightForFooterInSection(TableView&, int) override { return 10; }

    bool cancelByDefault() const override { return true; }

protected:
    void viewDidLoad() override;

private:
    QList<ListPickerItem> m_items;
    int m_selectedIndex = -1;
    bool m_stayOpen = false;
    std::optional<platform::Color> m_imageBackground;
};

} // namespace inkora
