#pragma once
// Clicks an element of a loaded web page with a real mouse click at its place,
// as a person would (a script's click() does not follow every kind of link).
#include "TestSupport.h"
#include "platform/web/WebPage.h"

#include <QPoint>
#include <QString>
#include <QTest>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

namespace inkora::test {

inline void clickLink(platform::WebPage& page, const QString& id)
{
    QVariant where;
    bool got = false;
    page.evaluateJavaScript(QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                           "return [r.left + 5, r.top + r.height / 2];})()")
                                .arg(id),
                            [&](const QVariant& v) {
                                where = v;
                                got = true;
                            });
    ASSERT_TRUE(runUntil([&] { return got; }, 10));
    const QVariantList xy = where.toList();
    ASSERT_EQ(xy.size(), 2);
    QWidget* target = page.view()->focusProxy() ? page.view()->focusProxy() : page.view();
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(int(xy[0].toDouble()), int(xy[1].toDouble())));
}

} // namespace inkora::test
