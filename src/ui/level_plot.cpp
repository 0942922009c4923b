#include "ui/level_plot.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace varnok {

LevelPlot::LevelPlot(QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Levels over the last 60 seconds"));
  setMinimumHeight(80);
  // Every pixel is painted: Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void LevelPlot::AddSample(rig::Clock::time_point at, const Levels& levels) {
  samples_.push_back({at, levels});
  AdvanceTo(at);
}

void LevelPlot::AdvanceTo(rig::Clock::time_point now) {
  end_ = std::max(end_, now);
  DropOlderThanWindow();
  update();
}

void LevelPlot::Clear() {
  samples_.clear();
  update();
}

void LevelPlot::SetChannels(std::vector<int> channels) {
  channels.erase(std::remove_if(channels.begin(), channels.end(),
                                [](int channel) { return channel < 1 || channel > 512; }),
                 channels.end());
  channels_ = std::move(channels);
  update();
}

// The newest sample before the window's start is kept: the line enters the
// picture at the level it had then rather than starting late.
void LevelPlot::DropOlderThanWindow() {
  const auto start = end_ - kWindow;
  while (samples_.size() > 1 && samples_[1].at <= start) samples_.pop_front();
  if (samples_.size() == 1 && samples_.front().at < start) samples_.pop_front();
}

QColor LevelPlot::ChannelColor(int n) {
  static const std::array<QColor, 6> kColors = {QColor(0, 90, 200),  QColor(220, 60, 20),
                                                QColor(20, 150, 40), QColor(150, 40, 170),
                                                QColor(200, 150, 0), QColor(0, 150, 160)};
  return kColors[static_cast<std::size_t>(n) % kColors.size()];
}

QRectF LevelPlot::PlotArea() const { return QRectF(rect()).adjusted(4, 4, -4, -4); }

QPointF LevelPlot::PointOf(rig::Clock::time_point at, std::uint8_t level) const {
  const QRectF area = PlotArea();
  const double age = std::chrono::duration<double>(end_ - at).count();
  const double window = std::chrono::duration<double>(kWindow).count();
  const double x = area.right() - std::clamp(age / window, 0.0, 1.0) * area.width();
  const double y = area.bottom() - level / 255.0 * area.height();
  return {x, y};
}

QSize LevelPlot::sizeHint() const { return {600, 140}; }

void LevelPlot::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  const QRectF area = PlotArea();
  // Ten-second marks and the quarter levels, faint.
  painter.setPen(QPen(palette().color(QPalette::Mid), 0, Qt::DotLine));
  for (int second = 10; second < 60; second += 10) {
    const double x = area.left() + area.width() * second / 60.0;
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
  }
  for (int quarter = 1; quarter < 4; ++quarter) {
    const double y = area.bottom() - area.height() * quarter / 4.0;
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  }
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(area);
  // Steps: a level holds until the next sample, so a flicker is a comb, not
  // a blur of slopes. One-pixel lines: the painter's fast path, where a wider
  // pen would outline every segment.
  QPolygonF line;
  line.reserve(static_cast<qsizetype>(samples_.size()) * 2 + 1);
  for (std::size_t n = 0; !samples_.empty() && n < channels_.size(); ++n) {
    const auto slot = static_cast<std::size_t>(channels_[n] - 1);
    line.clear();
    line << PointOf(samples_.front().at, samples_.front().levels[slot]);
    for (std::size_t i = 1; i < samples_.size(); ++i) {
      const QPointF point = PointOf(samples_[i].at, samples_[i].levels[slot]);
      line << QPointF(point.x(), line.back().y()) << point;
    }
    line << QPointF(area.right(), line.back().y());
    painter.setPen(QPen(ChannelColor(static_cast<int>(n)), 1));
    painter.drawPolyline(line);
  }
  // Which line is which channel: its number in its colour, top left.
  QPointF label = area.topLeft() + QPointF(4, painter.fontMetrics().ascent() + 2);
  for (std::size_t n = 0; n < channels_.size(); ++n) {
    const QString text = QStringLiteral("Ch %1").arg(channels_[n]);
    painter.setPen(ChannelColor(static_cast<int>(n)));
    painter.drawText(label, text);
    label.rx() += painter.fontMetrics().horizontalAdvance(text) + 10;
  }
}

}  // namespace varnok
