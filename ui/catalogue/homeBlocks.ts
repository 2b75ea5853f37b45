/** Where one home block fills from: title shown (also the store key), request, host file. */
export interface HomeBlockSource {
  title: string;
  request: string;
  file: string;
}

// "4К" in the second title is written with a Cyrillic К, as the service's site does.
export const HOME_BLOCKS: readonly HomeBlockSource[] = [
  { title: "Сейчас смотрят", request: "anime/filter?size=15&page=0&in_rotate=true" },
  { title: "Доступно в 4К", request: "anime/filter?size=15&page=0&uhd=true" },
  { title: "Онгоинги", request: "anime/filter?size=15&page=0&score_start=7&status=ongoing&kind=tv" },
  { title: "Лучшее", request: "anime/filter?size=15&page=0&score_start=9" },
].map((block, n) => ({ ...block, file: `home_${n}.json` }));
