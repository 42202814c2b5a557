CREATE SEQUENCE gold.seq_small
    AS smallint
    START WITH -3
    INCREMENT BY -2
    MINVALUE -50
    MAXVALUE 0
    CACHE 5
    CYCLE;
