export default function App() {
  return <div className="app-container">Tolvek Quarn</div>;
}
