CREATE TABLE gold.serials (
    id integer NOT NULL,
    big bigint NOT NULL,
    small smallint NOT NULL,
    name text NOT NULL
);
ALTER TABLE ONLY gold.serials ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.serials ALTER COLUMN big SET (pg_attver=N);
ALTER TABLE ONLY gold.serials ALTER COLUMN small SET (pg_attver=N);
ALTER TABLE ONLY gold.serials ALTER COLUMN name SET (pg_attver=N);
CREATE SEQUENCE gold.serials_big_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;
ALTER SEQUENCE gold.serials_big_seq OWNED BY gold.serials.big;
CREATE SEQUENCE gold.serials_id_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;
ALTER SEQUENCE gold.serials_id_seq OWNED BY gold.serials.id;
COMMENT ON SEQUENCE gold.serials_id_seq IS 'the id sequence';
CREATE SEQUENCE gold.serials_small_seq
    AS smallint
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;
ALTER SEQUENCE gold.serials_small_seq OWNED BY gold.serials.small;
ALTER TABLE ONLY gold.serials ALTER COLUMN id SET DEFAULT nextval('gold.serials_id_seq'::regclass);
ALTER TABLE ONLY gold.serials ALTER COLUMN big SET DEFAULT nextval('gold.serials_big_seq'::regclass);
ALTER TABLE ONLY gold.serials ALTER COLUMN small SET DEFAULT nextval('gold.serials_small_seq'::regclass);
ALTER TABLE ONLY gold.serials ALTER COLUMN name SET DEFAULT 'n/a'::text;
ALTER TABLE ONLY gold.serials
    ADD CONSTRAINT serials_pkey PRIMARY KEY (id);
