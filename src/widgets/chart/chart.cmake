# Charting: scales, LTTB, painter, chart panel.
