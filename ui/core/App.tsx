import { useAppSelector } from "./hooks";
import { routeFor } from "./routes";
import { selectCurrentPage, selectUserInfo } from "./store";

/** The root of the window content. */
export function App() {
  const userInfo = useAppSelector(selectUserInfo);
  const currentPage = useAppSelector(selectCurrentPage);

  if (!userInfo) return null;

  const Page = routeFor(currentPage);
  return <div className="page fs">{Page && <Page />}</div>;
}
