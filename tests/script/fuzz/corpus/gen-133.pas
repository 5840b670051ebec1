type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Int64;
  G1: string;
  G2: Integer;
  G3: TSet;
  G4: Boolean;
  G5: TArr;
  G6: string;
  G7: string;
  I9: Integer;
  C10: Integer;
begin
  try
    begin
      G4 := (18 in []);
    end;
    Dec(G2, G2);
    try
      Print(G2);
      G5[4] := ((G2 or G2) or (not 2147483648));
    except
      G7 := G7 + G1;
      G3 := [];
    end;
    case 'a'#0'b' of
      'hh':
        try
          case 11 of
            (-3):
              Dec(G2);
            (-2), 2:
              Inc(G0, G0);
            7, 8..11:
              Print((('vs' + 'vs') + G7));
          else
            Print(4294967296);
          end;
        except
          on E8: EInvalidOp do
            for I9 := 2147483645 to 2147483647 do
              begin
                G6 := 'hello';
                G5[3] := (-G2);
              end;
          else
            if G4 then
              Print(#65535);
            Exclude(G3, 20);
        end;
      'ii':
        Dec(G2);
    end;
    begin
      C10 := 3;
      repeat
        Dec(C10);
        Inc(G0);
        G1 := G6;
      until (C10 <= 0);
    end;
    if (#0 <> 'a') then
      raise EConvertError.Create('Zz');
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
