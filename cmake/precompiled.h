// The headers nearly every source of the project reads, parsed once per kind of target instead
// of once per source (NELVO_PCH). The guarded ones go in where the kind's owner sees them: QtTest
// only into the tests' header.
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The JSON operations the sources use most, on the one JSON type of the project: instantiated here
// once (CMake builds the header with -fpch-instantiate-templates), a source that uses them takes
// them from the header instead of instantiating them again, a tenth to a fifth of the compile of a
// source that reads and writes JSON. Never called.
namespace nelvo_precompiled {
inline void orderedJsonInUse()
{
    using J = nlohmann::ordered_json;
    J object{{"a", 1},           {"b", "text"},          {"c", true},
             {"d", 1.5},         {"e", nullptr},         {"f", J::array({1, "x"})},
             {"g", J::object()}, {"h", std::string("s")}};
    J list = J::parse("[]");
    const J parsed = J::parse(std::string("{}"), nullptr, false);
    object["a"] = 2;
    object[std::string("b")] = "more";
    list.push_back(object);
    list.emplace_back(1);
    (void)list[0];
    (void)object.at("a");
    (void)object.value("a", 0);
    (void)object.value("a", 0.0);
    (void)object.value("a", false);
    (void)object.value("b", "");
    (void)object.value("b", std::string());
    (void)object["b"].get<std::string>();
    (void)object["a"].get<int>();
    (void)object["a"].get<long long>();
    (void)object["d"].get<double>();
    (void)object["c"].get<bool>();
    (void)object.contains("a");
    (void)object.find("a");
    object.erase("a");
    for (const auto& item : object.items()) {
        (void)item.key();
        (void)item.value();
    }
    for (const J& element : list) {
        (void)element.is_object();
    }
    (void)object.dump();
    (void)object.dump(-1, ' ', false, J::error_handler_t::replace);
    (void)(object == parsed);
    J copy = object;
    const J moved = std::move(copy);
    (void)moved.size();
}
} // namespace nelvo_precompiled

#if __has_include(<QCoroTask>)
#include <QCoroTask>
#endif

#if __has_include(<QWidget>)
#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#endif

#if __has_include(<QTest>)
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#endif
