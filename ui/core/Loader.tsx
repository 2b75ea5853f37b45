import "./Loader.css";

interface LoaderProps {
  /** Width and height of the box in pixels; the ring is drawn at half of it. */
  size?: number;
  color?: string;
}

export function Loader({ size = 23, color = "#eee" }: LoaderProps) {
  return (
    <div className="loader" role="progressbar" style={{ width: size, height: size }}>
      <div className="loader_circle" style={{ border: `5px solid ${color}` }} />
    </div>
  );
}
