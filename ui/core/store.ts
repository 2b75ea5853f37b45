import { combineReducers, configureStore, createSlice, type PayloadAction } from "@reduxjs/toolkit";
import type {
  Anime,
  Episode,
  HomeBlock,
  InternetInfo,
  PageId,
  PageProps,
  Quality,
  SkipMoment,
  Translation,
  UserInfo,
} from "./types";

/** The shared state of the UI; "absent" fields hold undefined. */
export interface CommonFields {
  fullscreen: boolean;
  /** The page shown in the frame; "loading" while a switch runs. */
  currentPage: PageId;
  /** The target of the most recent switch. */
  currentPageLoading: PageId;
  pageProps: PageProps | undefined;
  currentAnime: Anime | undefined;
  currentEpisodes: Episode[] | undefined;
  currentEpisode: Episode | undefined;
  currentTranslation: Translation | undefined;
  currentQualities: Quality[] | undefined;
  currentQuality: Quality | undefined;
  skips: SkipMoment[] | undefined;
  /** Absent and "" both mean no message. */
  playerMessage: string | undefined;
  homePageLists: HomeBlock[];
  /** null or absent: nobody is signed in. */
  userInfo: UserInfo | null | undefined;
  internetInfo: InternetInfo | undefined;
}

export interface CommonState {
  common: CommonFields;
}

const initialState: CommonState = {
  common: {
    fullscreen: false,
    // The first frame after sign-in shows the home page without a loading page.
    currentPage: "index",
    currentPageLoading: "index",
    pageProps: {},
    currentAnime: undefined,
    currentEpisodes: undefined,
    currentEpisode: undefined,
    currentTranslation: undefined,
    currentQualities: undefined,
    currentQuality: undefined,
    skips: undefined,
    playerMessage: undefined,
    homePageLists: [],
    userInfo: undefined,
    internetInfo: undefined,
  },
};

// Payloads are stored as given: no checks, copies or merges.
export const commonSlice = createSlice({
  name: "common",
  initialState,
  reducers: {
    setFullscreen(state, action: PayloadAction<boolean>) {
      state.common.fullscreen = action.payload;
    },
    /** Starts a switch; `LoadingPage` completes it. */
    setPage(state, action: PayloadAction<PageId>) {
      state.common.currentPage = "loading";
      state.common.currentPageLoading = action.payload;
    },
    /** Completes a switch; only `LoadingPage` dispatches it. */
    setPage2(state, action: PayloadAction<PageId>) {
      state.common.currentPage = action.payload;
    },
    setPageProps(state, action: PayloadAction<PageProps | undefined>) {
      state.common.pageProps = action.payload;
    },
    setCurrentAnime(state, action: PayloadAction<Anime | undefined>) {
      state.common.currentAnime = action.payload;
    },
    setCurrentEpisodes(state, action: PayloadAction<Episode[] | undefined>) {
      state.common.currentEpisodes = action.payload;
    },
    setCurrentEpisode(state, action: PayloadAction<Episode | undefined>) {
      state.common.currentEpisode = action.payload;
    },
    setCurrentTranslation(state, action: PayloadAction<Translation | undefined>) {
      state.common.currentTranslation = action.payload;
    },
    setCurrentQualities(state, action: PayloadAction<Quality[] | undefined>) {
      state.common.currentQualities = action.payload;
    },
    setCurrentQuality(state, action: PayloadAction<Quality | undefined>) {
      state.common.currentQuality = action.payload;
    },
    setSkips(state, action: PayloadAction<SkipMoment[] | undefined>) {
      state.common.skips = action.payload;
    },
    setPlayerMessage(state, action: PayloadAction<string | undefined>) {
      state.common.playerMessage = action.payload;
    },
    /** At most one block per title, ordered by when each title was last added. */
    addHomeBlock(state, action: PayloadAction<HomeBlock>) {
      state.common.homePageLists = [
        ...state.common.homePageLists.filter((block) => block.title !== action.payload.title),
        action.payload,
      ];
    },
    setUserInfo(state, action: PayloadAction<UserInfo | null | undefined>) {
      state.common.userInfo = action.payload;
    },
    setInternetInfo(state, action: PayloadAction<InternetInfo | undefined>) {
      state.common.internetInfo = action.payload;
    },
  },
});

export const {
  setFullscreen,
  setPage,
  setPage2,
  setPageProps,
  setCurrentAnime,
  setCurrentEpisodes,
  setCurrentEpisode,
  setCurrentTranslation,
  setCurrentQualities,
  setCurrentQuality,
  setSkips,
  setPlayerMessage,
  addHomeBlock,
  setUserInfo,
  setInternetInfo,
} = commonSlice.actions;

const rootReducer = combineReducers({ common: commonSlice.reducer });

export type RootState = ReturnType<typeof rootReducer>;

/** Builds a store; the app has exactly one (`store`), tests build their own. */
export function makeStore(preloadedState?: Partial<RootState>) {
  return configureStore({ reducer: rootReducer, preloadedState });
}

export type AppStore = ReturnType<typeof makeStore>;
export type AppDispatch = AppStore["dispatch"];

export const store = makeStore();

const fields = (state: RootState) => state.common.common;

export const selectFullscreen = (state: RootState) => fields(state).fullscreen;
export const selectCurrentPage = (state: RootState) => fields(state).currentPage;
export const selectCurrentPageLoading = (state: RootState) => fields(state).currentPageLoading;
export const selectPageProps = (state: RootState) => fields(state).pageProps;
export const selectCurrentAnime = (state: RootState) => fields(state).currentAnime;
export const selectCurrentEpisodes = (state: RootState) => fields(state).currentEpisodes;
export const selectCurrentEpisode = (state: RootState) => fields(state).currentEpisode;
export const selectCurrentTranslation = (state: RootState) => fields(state).currentTranslation;
export const selectCurrentQualities = (state: RootState) => fields(state).currentQualities;
export const selectCurrentQuality = (state: RootState) => fields(state).currentQuality;
export const selectSkips = (state: RootState) => fields(state).skips;
export const selectPlayerMessage = (state: RootState) => fields(state).playerMessage;
export const selectHomePageLists = (state: RootState) => fields(state).homePageLists;
export const selectUserInfo = (state: RootState) => fields(state).userInfo;
export const selectInternetInfo = (state: RootState) => fields(state).internetInfo;
