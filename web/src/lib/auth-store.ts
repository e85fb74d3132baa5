import { create } from 'zustand';
import { invoke } from '@/lib/host/core';
import { backendClient } from '@/lib/backend-client';
import { readSession } from '@/lib/session-read';

/** The remembered sign-in record kept by the host. */
export interface AuthPreferences {
  rememberMe: boolean;
  rememberPassword: boolean;
  signInAutomatically: boolean;
  rememberedEmail: string | null;
  encryptedPassword: string | null;
}

export interface AuthSubscription {
  unsubscribe(): void;
}

interface AuthState {
  authPreferences: AuthPreferences | null;
  isAuthInitialized: boolean;
  isAuthLoading: boolean;
  isAuthenticated: boolean;
  /** Reads the stored session and follows its changes (one listener per page); yields a handle on it. */
  initialize(): Promise<AuthSubscription>;
  saveAuthPreferences(preferences: AuthPreferences, password: string | null): Promise<void>;
  loadAuthPreferences(): Promise<AuthPreferences | null>;
}

// One auth listener per page, shared by every caller of initialize; it goes away when the last caller lets go.
let holders = 0;
let listenerRemover: (() => void) | null = null;
let initialization: Promise<void> | null = null;

export const useAuthStore = create<AuthState>((set) => {
  const runInitialize = async (): Promise<void> => {
    const session = await readSession();
    if (!session?.user) set({ isAuthenticated: false, isAuthLoading: false });

    const { data: listener } = backendClient.auth.onAuthStateChange((event, session) => {
      if (event === 'SIGNED_OUT') {
        set({ isAuthenticated: false, isAuthLoading: false });
      } else if (
        (event === 'INITIAL_SESSION' || event === 'TOKEN_REFRESHED' || event === 'SIGNED_IN') &&
        session
      ) {
        set({ isAuthenticated: true, isAuthLoading: false });
      }
    });
    listenerRemover = () => listener.subscription.unsubscribe();
    set({ isAuthInitialized: true });
  };

  return {
    authPreferences: null,
    isAuthInitialized: false,
    isAuthLoading: true,
    isAuthenticated: false,

    async initialize() {
      holders += 1;
      if (!initialization) initialization = runInitialize();
      try {
        await initialization;
      } catch (error) {
        holders -= 1;
        initialization = null;
        throw error;
      }
      let held = true;
      return {
        unsubscribe() {
          if (!held) return;
          held = false;
          holders -= 1;
          if (holders === 0) {
            listenerRemover?.();
            listenerRemover = null;
            initialization = null;
            set({ isAuthInitialized: false });
          }
        },
      };
    },

    async saveAuthPreferences(preferences, password) {
      try {
        await invoke('save_auth_preferences', {
          preferences,
          password: preferences.rememberPassword ? password : null,
        });
        set({ authPreferences: preferences });
      } catch (error) {
        console.error('Failed to save auth preferences:', error);
        throw error;
      }
    },

    async loadAuthPreferences() {
      try {
        const preferences = await invoke<AuthPreferences>('get_auth_preferences');
        set({ authPreferences: preferences });
        return preferences;
      } catch (error) {
        console.error('Failed to load auth preferences:', error);
        return null;
      }
    },
  };
});
