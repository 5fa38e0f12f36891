// A ring gauge: a track, an arc of the percentage drawn clockwise from 12 o'clock and the
// percentage in the centre. The AI and System tabs share it.
import { gaugeGeometry, gaugeLevel, gaugeText } from "./gauge";

export function RingGauge({
  percent,
  size = 76,
  stroke = 8,
}: {
  percent: number | null | undefined;
  size?: number;
  stroke?: number;
}) {
  const level = gaugeLevel(percent);
  const text = gaugeText(percent);
  const { radius, circumference, arc } = gaugeGeometry(percent, size, stroke);
  const centre = size / 2;
  return (
    <svg
      className={`gauge ${level}`}
      width={size}
      height={size}
      viewBox={`0 0 ${size} ${size}`}
      role="img"
      aria-label={level === "none" ? "-" : text}
    >
      <circle className="gauge-track" cx={centre} cy={centre} r={radius} fill="none" strokeWidth={stroke} />
      <circle
        className="gauge-fill"
        cx={centre}
        cy={centre}
        r={radius}
        fill="none"
        strokeWidth={stroke}
        strokeLinecap="round"
        strokeDasharray={`${arc} ${circumference}`}
        transform={`rotate(-90 ${centre} ${centre})`}
      />
      <text
        className="gauge-value"
        x="50%"
        y="50%"
        textAnchor="middle"
        dominantBaseline="central"
        fontSize={0.24 * size}
      >
        {text}
      </text>
    </svg>
  );
}
